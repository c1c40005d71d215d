#include "dsp/Biquad.h"
#include "dsp/Kernels.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// Both decks' EQ and filter chains over one 64-frame chunk, as the mixer runs them.
void BM_VoicePair(benchmark::State& state) {
    const bool wide = state.range(0) == 0 && wideKernels(Kernels::widest);
    constexpr int kFrames = 64;
    Biquad sections[2][kMaxChain];
    for (Biquad* voice : sections) {
        voice[0].setLowShelf(200, 48000, -12);
        voice[1].setPeaking(1000, 48000, 3, 0.7);
        voice[2].setHighShelf(3500, 48000, 4);
        voice[3].setLowPass(2000, 48000, 1.1);
    }
    const SectionChain a = {&sections[0][0], &sections[0][1], &sections[0][2], &sections[0][3]};
    const SectionChain b = {&sections[1][0], &sections[1][1], &sections[1][2], &sections[1][3]};
    std::vector<float> input(4 * kFrames), frames(4 * kFrames);
    for (int i = 0; i < 4 * kFrames; ++i) input[i] = std::sin(0.05f * i);
    for (auto _ : state) {
        std::copy(input.begin(), input.end(), frames.begin());
        processVoicePair(a, b, frames.data(), kFrames, wide);
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["seconds_per_frame"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kFrames,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VoicePair)->ArgName("baseline")->Arg(0)->Arg(1);

} // namespace
} // namespace padloom
