#include "audio/Biquad.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace padloom {
namespace {

void BM_BiquadBlock(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> block(n);
    for (int i = 0; i < n; ++i) block[i] = std::sin(0.05f * i);
    Biquad section;
    section.setLowShelf(200, 48000, -12);
    for (auto _ : state) {
        section.processLeft(block.data(), n);
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["seconds_per_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BiquadBlock)->Arg(64)->Arg(256);

} // namespace
} // namespace padloom
