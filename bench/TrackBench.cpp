// Track loading against FFmpeg's own decoder, demo synthesis and the analysis pass.
#include "tracks/Analyzer.h"
#include "tracks/DemoTracks.h"
#include "tracks/TrackLoadError.h"
#include "tracks/TrackLoader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace padloom {
namespace {

namespace fs = std::filesystem;

// `seconds` of a tone over pink noise, encoded once into /tmp and kept for later runs.
fs::path benchFile(const char* name, const char* codec, int seconds = 360) {
    const fs::path dir = fs::temp_directory_path() / "padloom-bench";
    const fs::path file = dir / name;
    if (!fs::exists(file)) {
        fs::create_directories(dir);
        const fs::path partial = dir / (std::string("partial-") + name);
        const std::string command =
            "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=220:d=" + std::to_string(seconds) +
            " -f lavfi -i anoisesrc=d=" + std::to_string(seconds) +
            ":c=pink:a=0.3 -filter_complex amix=inputs=2 -ar 44100 -ac 2 " +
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

// From the load call to a playable deck: the first second decoded and handed out. The rest
// of the load is called off once the time is taken.
void timeToPlay(benchmark::State& state, const char* name, const char* codec, int seconds) {
    const fs::path file = benchFile(name, codec, seconds);
    if (file.empty()) {
        state.SkipWithError("the ffmpeg command could not make the test file");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double playable = NAN;
        LoadProgress progress;
        progress.playable = [&](LoadedTrack) {
            playable = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        progress.cancelled = [&] { return !std::isnan(playable); };
        try {
            TrackLoader::load(file, progress);
        } catch (const LoadCancelled&) {
        }
        state.SetIterationTime(playable);
    }
}

void BM_TimeToPlay_Mp3_320k_6min(benchmark::State& state) {
    timeToPlay(state, "six-minutes-320k.mp3", "-c:a libmp3lame -b:a 320k", 360);
}
BENCHMARK(BM_TimeToPlay_Mp3_320k_6min)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_TimeToPlay_Mp3_320k_60min(benchmark::State& state) {
    timeToPlay(state, "sixty-minutes-320k.mp3", "-c:a libmp3lame -b:a 320k", 3600);
}
BENCHMARK(BM_TimeToPlay_Mp3_320k_60min)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_TimeToPlay_Flac_6min(benchmark::State& state) {
    timeToPlay(state, "six-minutes.flac", "-c:a flac", 360);
}
BENCHMARK(BM_TimeToPlay_Flac_6min)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_TimeToPlay_Flac_60min(benchmark::State& state) {
    timeToPlay(state, "sixty-minutes.flac", "-c:a flac", 3600);
}
BENCHMARK(BM_TimeToPlay_Flac_60min)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Resident memory of the process in bytes.
double residentBytes() {
    std::ifstream statm("/proc/self/statm");
    double size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// A whole 60-minute load against FFmpeg's own decode of the file, and what it holds in memory.
void wholeLongLoad(benchmark::State& state, const char* name, const char* codec) {
    const fs::path file = benchFile(name, codec, 3600);
    if (file.empty()) {
        state.SkipWithError("the ffmpeg command could not make the test file");
        return;
    }
    const double ffmpeg = secondsOf("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null -");
    double best = INFINITY, held = 0;
    for (auto _ : state) {
        const double before = residentBytes();
        const auto start = std::chrono::steady_clock::now();
        const LoadedTrack track = TrackLoader::load(file);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        held = residentBytes() - before;
        benchmark::DoNotOptimize(track.wave->gain);
    }
    state.counters["ffmpeg_ms"] = ffmpeg * 1000;
    state.counters["best_ms"] = best * 1000;
    state.counters["x_ffmpeg"] = best / ffmpeg;
    state.counters["held_MB"] = held / 1e6;
}

void BM_LoadMp3_320k_60min(benchmark::State& state) {
    wholeLongLoad(state, "sixty-minutes-320k.mp3", "-c:a libmp3lame -b:a 320k");
}
BENCHMARK(BM_LoadMp3_320k_60min)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_LoadFlac_60min(benchmark::State& state) { wholeLongLoad(state, "sixty-minutes.flac", "-c:a flac"); }
BENCHMARK(BM_LoadFlac_60min)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Decoding alone of the 60-minute MP3 in 1 to 8 pieces at once.
void BM_DecodeMp3_320k_60min_Pieces(benchmark::State& state) {
    const fs::path file = benchFile("sixty-minutes-320k.mp3", "-c:a libmp3lame -b:a 320k", 3600);
    TrackLoader::DecodeReport report;
    for (auto _ : state)
        benchmark::DoNotOptimize(TrackLoader::decode(file, static_cast<int>(state.range(0)), &report)->frames());
    state.counters["retried"] = report.retried;
}
BENCHMARK(BM_DecodeMp3_320k_60min_Pieces)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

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
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(Analyzer::analyze(buffer, std::nullopt, 0)->gain);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_minute"] =
        total / static_cast<double>(state.iterations()) / static_cast<double>(minutes);
}
BENCHMARK(BM_AnalyzeMinutes)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace padloom
