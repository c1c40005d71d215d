// A deck's load of a 60-minute track the library knows, against its first load: from the load
// call to a playable deck, and to the whole waveform with final read-outs. The first load
// decodes and analyses; the second reads the analysis the library kept (on the loading thread,
// from the library file) and only decodes.

#include "../tests/library/LibraryFixtures.h"

#include "library/KeptAnalysis.h"
#include "library/LibraryService.h"
#include "tracks/TrackLoader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace padloom::library {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Sixty minutes of a tone over pink noise, encoded once into /tmp and kept for later runs
// (the same file the track benchmarks use).
fs::path hourFile(const char* name, const char* codec) {
    const fs::path dir = fs::temp_directory_path() / "padloom-bench";
    const fs::path file = dir / name;
    if (!fs::exists(file)) {
        fs::create_directories(dir);
        const fs::path partial = dir / (std::string("partial-") + name);
        const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=220:d=3600 -f lavfi -i "
                                    "anoisesrc=d=3600:c=pink:a=0.3 -filter_complex amix=inputs=2 -ar 44100 -ac 2 " +
                                    std::string(codec) + " '" + partial.string() + "'";
        if (std::system(command.c_str()) != 0) return {};
        fs::rename(partial, file);
    }
    return file;
}

struct Timings {
    double playable = NAN; // seconds to the playable deck
    double whole = NAN;    // seconds to the whole waveform and final read-outs
    double decoded = NAN;  // seconds to the whole file decoded
};

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One load as a deck makes it, with the library's lookup first when `library` is given.
Timings loadOnce(const fs::path& file, const fs::path* library, WaveformPtr* analysed) {
    Timings t;
    const auto start = Clock::now();
    LoadProgress progress;
    if (library) progress.known = readKeptAnalysis(*library, file, 100).wave;
    progress.playable = [&](LoadedTrack track) {
        t.playable = since(start);
        if (track.wave->analysed >= track.wave->duration) t.whole = t.playable;
    };
    const LoadedTrack track = TrackLoader::load(file, progress);
    t.decoded = since(start);
    if (std::isnan(t.whole)) t.whole = t.decoded;
    if (analysed) *analysed = track.wave;
    return t;
}

void loadKnownAgainstFirst(benchmark::State& state, const char* name, const char* codec) {
    const fs::path file = hourFile(name, codec);
    if (file.empty()) {
        state.SkipWithError("the ffmpeg command could not make the test file");
        return;
    }
    test::TempFolder data;
    const fs::path db = data / "library.db";
    Timings first, second;
    double storeSeconds = 0, lookupSeconds = 0;
    for (auto _ : state) {
        fs::remove(db);
        WaveformPtr wave;
        first = loadOnce(file, nullptr, &wave);
        {
            LibraryService::Options o;
            o.databaseFile = db;
            o.scanOnStart = false;
            LibraryService service(std::move(o));
            const auto start = Clock::now();
            service.storeAnalysis(file, wave, fileStamp(file));
            service.flush();
            storeSeconds = since(start);
        }
        const auto start = Clock::now();
        benchmark::DoNotOptimize(readKeptAnalysis(db, file, 100).wave);
        lookupSeconds = since(start);
        second = loadOnce(file, &db, nullptr);
        state.SetIterationTime(second.whole);
    }
    state.counters["first_playable_ms"] = first.playable * 1000;
    state.counters["first_whole_wave_ms"] = first.whole * 1000;
    state.counters["second_playable_ms"] = second.playable * 1000;
    state.counters["second_whole_wave_ms"] = second.whole * 1000;
    state.counters["second_decoded_ms"] = second.decoded * 1000;
    state.counters["lookup_ms"] = lookupSeconds * 1000;
    state.counters["store_ms"] = storeSeconds * 1000;
}

void BM_SecondLoadMp3_320k_60min(benchmark::State& state) {
    loadKnownAgainstFirst(state, "sixty-minutes-320k.mp3", "-c:a libmp3lame -b:a 320k");
}
BENCHMARK(BM_SecondLoadMp3_320k_60min)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

void BM_SecondLoadFlac_60min(benchmark::State& state) {
    loadKnownAgainstFirst(state, "sixty-minutes.flac", "-c:a flac");
}
BENCHMARK(BM_SecondLoadFlac_60min)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

} // namespace
} // namespace padloom::library
