// Track loading against FFmpeg's own decoder, demo synthesis and the analysis pass.
#include "tracks/Analyzer.h"
#include "tracks/DemoTracks.h"
#include "tracks/TrackLoader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace padloom {
namespace {

namespace fs = std::filesystem;

// Six minutes of a tone over pink noise, encoded once into /tmp and kept for later runs.
fs::path benchFile(const char* name, const char* codec) {
    const fs::path dir = fs::temp_directory_path() / "padloom-bench";
    const fs::path file = dir / name;
    if (!fs::exists(file)) {
        fs::create_directories(dir);
        const fs::path partial = dir / (std::string("partial-") + name);
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=220:d=360 -f lavfi "
            "-i anoisesrc=d=360:c=pink:a=0.3 -filter_complex amix=inputs=2 -ar 44100 -ac 2 " +
            std::string(codec) + " '" + partial.string() + "'";
        if (std::system(command.c_str()) != 0) return {};
        fs::rename(partial, file);
    }
    return file;
}

double secondsOf(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return NAN;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Decode and analysis of a whole file; the counters give `ffmpeg -i FILE -f null -` on the
// same file in the same run (best of three) and our time as a multiple of it.
void loadAgainstFfmpeg(benchmark::State& state, const char* name, const char* codec) {
    const fs::path file = benchFile(name, codec);
    if (file.empty()) {
        state.SkipWithError("the ffmpeg command could not make the test file");
        return;
    }
    double ffmpeg = INFINITY;
    for (int i = 0; i < 3; ++i)
        ffmpeg = std::min(ffmpeg, secondsOf("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null -"));
    double best = INFINITY;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const LoadedTrack track = TrackLoader::load(file);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(track.wave->gain);
    }
    state.counters["ffmpeg_ms"] = ffmpeg * 1000;
    state.counters["best_ms"] = best * 1000;
    state.counters["x_ffmpeg"] = best / ffmpeg;
}

void BM_LoadMp3_320k_6min(benchmark::State& state) {
    loadAgainstFfmpeg(state, "six-minutes-320k.mp3", "-c:a libmp3lame -b:a 320k");
}
BENCHMARK(BM_LoadMp3_320k_6min)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoadFlac_6min(benchmark::State& state) {
    loadAgainstFfmpeg(state, "six-minutes.flac", "-c:a flac");
}
BENCHMARK(BM_LoadFlac_6min)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_DemoNightDrive(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DemoTracks::nightDrive().buffer->left[0]);
}
BENCHMARK(BM_DemoNightDrive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DemoScratchTool(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DemoTracks::scratchTool().buffer->left[0]);
}
BENCHMARK(BM_DemoScratchTool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Both demos built at once on two threads, as at start: the time until both are ready.
void BM_DemosInParallel(benchmark::State& state) {
    for (auto _ : state) {
        DemoTracks::Demo a, b;
        std::thread other([&] { b = DemoTracks::scratchTool(); });
        a = DemoTracks::nightDrive();
        other.join();
        benchmark::DoNotOptimize(a.buffer->left[0] + b.buffer->left[0]);
    }
}
BENCHMARK(BM_DemosInParallel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The analysis pass (bands, overview, gain, tempo) over N minutes of a click-and-noise track.
void BM_AnalyzeMinutes(benchmark::State& state) {
    const auto minutes = state.range(0);
    const std::int64_t frames = minutes * 60 * 44100;
    TrackBuffer buffer(frames, 44100);
    std::uint32_t seed = 1;
    for (std::int64_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<std::int32_t>(seed)) * 4.6e-10f * 0.1f;
        const float click = i % 21000 < 300 ? 0.7f : 0.0f;
        buffer.left[i] = noise + click;
        buffer.right[i] = noise - click;
    }
    for (auto _ : state) benchmark::DoNotOptimize(Analyzer::analyze(buffer, std::nullopt, 0)->gain);
    state.counters["ms_per_minute"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(minutes) / 1000,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnalyzeMinutes)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace padloom
