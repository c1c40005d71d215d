#include "core/Layout.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace padloom {
namespace {

// Points on a grid over the surface and a little beyond it, so that every branch (cells,
// platters, gaps, outside) is taken in proportion to its area.
std::vector<Point> gridOver(const Layout& l) {
    std::vector<Point> points;
    const Rect area = l.surface.grownBy(20, 20);
    constexpr int kSteps = 64;
    for (int i = 0; i < kSteps; ++i) {
        for (int j = 0; j < kSteps; ++j) {
            points.push_back({area.minX() + area.width() * (i + 0.5) / kSteps,
                              area.minY() + area.height() * (j + 0.5) / kSteps});
        }
    }
    return points;
}

template <typename Query> void runHitTest(benchmark::State& state, Query query) {
    const Layout layout({1440, 900}, 1.6, false);
    const auto points = gridOver(layout);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(layout, points[i]));
        if (++i == points.size()) i = 0;
    }
    state.counters["seconds_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_HitTest(benchmark::State& state) {
    runHitTest(state, [](const Layout& l, Point p) { return l.control(p); });
}
BENCHMARK(BM_HitTest);

void BM_HitTestCore(benchmark::State& state) {
    runHitTest(state, [](const Layout& l, Point p) { return l.core(p); });
}
BENCHMARK(BM_HitTestCore);

void BM_LayoutBuild(benchmark::State& state) {
    double h = 900;
    for (auto _ : state) {
        Layout l({1440, h}, 1.6, false);
        benchmark::DoNotOptimize(l);
        h = h == 900 ? 901 : 900;
    }
    state.counters["seconds_per_build"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LayoutBuild);

} // namespace
} // namespace padloom
