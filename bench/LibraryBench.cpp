// The track library: search per keystroke, sort, scan and load on a generated library of
// 20,000 rows and 200 real short files; and the mixer's block time while the library's
// background analysis runs beside it.

#include "../tests/library/LibraryFixtures.h"

#include "dsp/MixerDSP.h"
#include "library/AnalysisAdapter.h"
#include "library/LibraryService.h"
#include "library/Scanner.h"
#include "tracks/Analyzer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <thread>

namespace padloom::library {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRows = 20000;
constexpr int kRealFiles = 200;

const char* const kWords[] = {
    "deep",   "house",  "night",  "drive",  "love",   "the",    "blue",   "monday", "dark",   "star",
    "dance",  "floor",  "summer", "rain",   "city",   "lights", "bass",   "line",   "hold",   "on",
    "fire",   "ice",    "dream",  "machine", "soul",  "groove", "acid",   "tribe",  "sunset", "ocean",
    "heart",  "beat",   "rhythm", "echo",   "shadow", "gold",   "silver", "moon",   "wild",   "free",
    "electric", "velvet", "crystal", "motion", "signal", "radio", "future", "memory", "paradise", "storm"};
constexpr int kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// 20,000 rows of two-to-four-word titles and artists, tempos, keys, durations and dates.
class GeneratedLibrary {
public:
    static GeneratedLibrary& get() {
        static GeneratedLibrary library;
        return library;
    }
    LibraryStore& store() { return *store_; }
    const fs::path& file() const { return file_; }

private:
    GeneratedLibrary() {
        file_ = folder_ / "library.db";
        store_ = std::make_unique<LibraryStore>(openLibraryDatabase(file_));
        std::mt19937 random(7);
        auto words = [&](int lo, int hi) {
            std::string s;
            const int n = std::uniform_int_distribution<int>(lo, hi)(random);
            for (int i = 0; i < n; ++i) {
                if (i) s += ' ';
                std::string w = kWords[std::uniform_int_distribution<int>(0, kWordCount - 1)(random)];
                w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
                s += w;
            }
            return s;
        };
        const char* keys[] = {"Am", "C", "Dm", "F#m", "8A", "11B", ""};
        Transaction t(store_->db());
        for (int i = 0; i < kRows; ++i) {
            FileTags tags;
            tags.title = words(1, 4);
            tags.artist = words(1, 2);
            tags.album = words(1, 3);
            tags.duration = std::uniform_real_distribution<double>(120, 600)(random);
            if (i % 5) tags.bpm = std::uniform_real_distribution<double>(80, 160)(random);
            tags.key = keys[i % 7];
            store_->addTrack("/music/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".flac", i, i, tags);
        }
        t.commit();
        store_->db().exec("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE;");
    }
    test::TempFolder folder_;
    fs::path file_;
    std::unique_ptr<LibraryStore> store_;
};

// Opening the 20,000-row library as a start does: WAL, the page checks of every table but the
// analysis cache, the schema version.
void BM_LibraryOpen(benchmark::State& state) {
    const auto file = GeneratedLibrary::get().file();
    for (auto _ : state) benchmark::DoNotOptimize(openLibraryDatabase(file).state);
}
BENCHMARK(BM_LibraryOpen)->Unit(benchmark::kMillisecond);

// Search per keystroke: the words typed so far, letter by letter, as the browser sends them
// (500 rows, sorted by artist). Each argument is one of the typed prefixes.
const std::vector<std::string>& typed() {
    static const std::vector<std::string> t = [] {
        std::vector<std::string> out;
        const std::string phrase = "deep house night";
        for (std::size_t n = 1; n <= phrase.size(); ++n)
            if (phrase[n - 1] != ' ') out.push_back(phrase.substr(0, n));
        return out;
    }();
    return t;
}

void BM_LibrarySearchKeystroke(benchmark::State& state) {
    auto& store = GeneratedLibrary::get().store();
    SearchQuery q;
    q.text = typed()[static_cast<std::size_t>(state.range(0))];
    std::size_t rows = 0;
    for (auto _ : state) rows = store.search(q).size();
    state.SetLabel("\"" + q.text + "\" " + std::to_string(rows) + " rows");
}
BENCHMARK(BM_LibrarySearchKeystroke)->DenseRange(0, 13)->Unit(benchmark::kMillisecond);

// The whole phrase typed: the sum of every keystroke's search, and the slowest one.
void BM_LibrarySearchTypedPhrase(benchmark::State& state) {
    auto& store = GeneratedLibrary::get().store();
    double slowest = 0;
    for (auto _ : state) {
        for (const auto& text : typed()) {
            SearchQuery q;
            q.text = text;
            const auto start = Clock::now();
            benchmark::DoNotOptimize(store.search(q).size());
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    state.counters["slowest_keystroke_ms"] = slowest;
    state.counters["keystrokes"] = static_cast<double>(typed().size());
}
BENCHMARK(BM_LibrarySearchTypedPhrase)->Unit(benchmark::kMillisecond);

// Sort by each column: the first 500 rows (a browser page) and all 20,000.
void BM_LibrarySort(benchmark::State& state) {
    auto& store = GeneratedLibrary::get().store();
    SearchQuery q;
    q.sort = static_cast<SortColumn>(state.range(0));
    q.limit = static_cast<int>(state.range(1));
    q.descending = state.range(2) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(store.search(q).size());
    const char* names[] = {"title", "artist", "bpm", "duration", "key", "date added", "last played"};
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_LibrarySort)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {500, kRows}, {0, 1}})
    ->ArgNames({"column", "rows", "descending"})
    ->Unit(benchmark::kMillisecond);

// What a deck's load asks of the library: the row, its memory and its cached analysis, for a
// track of N minutes (decoded from the blob into a waveform).
void BM_LibraryLoadCached(benchmark::State& state) {
    auto& store = GeneratedLibrary::get().store();
    const auto minutes = state.range(0);
    StoredAnalysis a;
    a.count = minutes * 60 * 150;
    a.low.assign(static_cast<std::size_t>(a.count), 0.5f);
    a.mid.assign(static_cast<std::size_t>(a.count), 0.25f);
    a.high.assign(static_cast<std::size_t>(a.count), 0.125f);
    a.ovLow.assign(720, 0.5f);
    a.ovMid.assign(720, 0.5f);
    a.ovHigh.assign(720, 0.5f);
    a.duration = static_cast<double>(minutes) * 60;
    a.bpm = 124;
    const std::int64_t id = 1 + minutes;
    store.storeAnalysis(id, kAnalyzerVersion, a);
    store.setHotCue(id, 0, HotCue{12, 0xff0000});
    for (auto _ : state) {
        auto row = store.track(id);
        auto memory = store.memory(id);
        auto stored = store.analysis(id, kAnalyzerVersion);
        benchmark::DoNotOptimize(toWaveform(*stored)->count);
        benchmark::DoNotOptimize(row->id + static_cast<std::int64_t>(memory.loops.size()));
    }
    state.counters["blob_MB"] = static_cast<double>(a.count) * 3 * 2 / 1e6;
}
BENCHMARK(BM_LibraryLoadCached)->Arg(6)->Arg(60)->Unit(benchmark::kMillisecond);

// The same 60 minutes analysed from samples, as a first load must (the figure the cache saves).
void BM_LibraryFirstLoadAnalysis60min(benchmark::State& state) {
    const std::int64_t frames = 60LL * 60 * 44100;
    TrackBuffer buffer(frames, 44100);
    for (std::int64_t i = 0; i < frames; ++i) buffer.left[i] = buffer.right[i] = i % 21000 < 300 ? 0.7f : 0.01f;
    for (auto _ : state) benchmark::DoNotOptimize(Analyzer::analyze(buffer, std::nullopt, 0)->gain);
}
BENCHMARK(BM_LibraryFirstLoadAnalysis60min)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

class RealFiles {
public:
    static RealFiles& get() {
        static RealFiles files;
        return files;
    }
    const fs::path& folder() const { return music_.path(); }

private:
    RealFiles() {
        for (int i = 0; i < kRealFiles; ++i)
            test::writeWav(music_ / ("Folder" + std::to_string(i % 10)) / ("file" + std::to_string(i) + ".wav"), 2.0,
                           std::string(kWords[i % kWordCount]) + " " + std::to_string(i), kWords[(i * 7) % kWordCount]);
    }
    test::TempFolder music_;
};

// Scanning 200 real files: into a new library (tags read by FFmpeg), and again unchanged.
void BM_LibraryScan200Files(benchmark::State& state) {
    const bool rescan = state.range(0) != 0;
    const auto& folder = RealFiles::get().folder();
    std::atomic<bool> stop{false};
    ScanReport last;
    for (auto _ : state) {
        state.PauseTiming();
        test::TempFolder data;
        auto store = test::openStore(data / "library.db");
        if (rescan) scanFolders(store, {folder}, {}, stop);
        state.ResumeTiming();
        last = scanFolders(store, {folder}, {}, stop);
    }
    state.counters["files"] = last.added + last.unchanged;
    state.SetLabel(rescan ? "rescan, unchanged" : "first scan");
}
BENCHMARK(BM_LibraryScan200Files)->ArgNames({"rescan"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The mixer as the audio callback runs it: a 256-frame block at 48 kHz every 5.3 ms, on a
// thread at real-time priority (SCHED_FIFO, as the output engine asks for) when the process
// may have one, for 10 s, while the library analyses 40 tracks of 30 s in the background
// (analysis:1) or does nothing (analysis:0). Reports the block's render time as a share of
// its 5.3 ms (mean, 99th percentile, worst), the worst lateness of a wake-up, and the blocks
// whose render ended after their deadline.
void BM_MixerCallbackBesideLibraryAnalysis(benchmark::State& state) {
    constexpr double kRate = 48000;
    constexpr int kBlock = 256;
    constexpr double kSeconds = 10;
    const bool analysing = state.range(0) != 0;
    test::TempFolder music, data;
    std::unique_ptr<LibraryService> library;
    std::atomic<int> analysed{0};
    std::atomic<bool> scanned{false};
    if (analysing) {
        for (int i = 0; i < 40; ++i) test::writeWav(music / ("t" + std::to_string(i) + ".wav"), 30.0, "T", "A", 100 + i);
        LibraryService::Options o;
        o.databaseFile = data / "library.db";
        o.firstFolders = {music.path()};
        o.onAnalysisProgress = [&](AnalysisProgress p) { analysed = p.done; };
        o.onScanFinished = [&](const ScanReport&) { scanned = true; };
        library = std::make_unique<LibraryService>(std::move(o));
        while (!scanned) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        library->startAnalysis();
    }
    MixerDSP mixer(kRate);
    std::vector<std::shared_ptr<TrackBuffer>> tracks;
    for (int d = 0; d < 2; ++d) {
        const auto frames = static_cast<std::int64_t>(60 * kRate);
        auto t = std::make_shared<TrackBuffer>(frames, kRate);
        for (std::int64_t i = 0; i < frames; ++i) t->left[i] = t->right[i] = 0.3f * std::sin(0.01f * static_cast<float>(i) * (d + 1));
        DeckShared& s = mixer.deck(d);
        s.track.store(t->ref, std::memory_order_release);
        s.trackSeq.store(s.trackSeq.load() + 1, std::memory_order_release);
        s.playing.store(true);
        s.tempo.store(d ? 1.02 : 0.98);
        tracks.push_back(std::move(t));
    }
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(kBlock / kRate * 1e9));
    const int blocks = static_cast<int>(kSeconds * kRate / kBlock);
    std::vector<double> renderMicros(static_cast<std::size_t>(blocks));
    double worstLateMs = 0;
    int missed = 0;
    bool realtime = false;
    for (auto _ : state) {
        std::thread audio([&] {
            sched_param p{};
            p.sched_priority = 70;
            realtime = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &p) == 0;
            std::vector<float> l(kBlock), r(kBlock);
            auto due = Clock::now() + period;
            for (int b = 0; b < blocks; ++b) {
                std::this_thread::sleep_until(due);
                const auto start = Clock::now();
                worstLateMs = std::max(worstLateMs, std::chrono::duration<double, std::milli>(start - due).count());
                mixer.render(kBlock, l.data(), r.data());
                const auto end = Clock::now();
                renderMicros[static_cast<std::size_t>(b)] = std::chrono::duration<double, std::micro>(end - start).count();
                if (end > due + period) ++missed;
                due += period;
            }
        });
        audio.join();
    }
    if (library) library->stopAnalysis();
    std::sort(renderMicros.begin(), renderMicros.end());
    const double blockMicros = kBlock / kRate * 1e6;
    double sum = 0;
    for (double t : renderMicros) sum += t;
    state.counters["mean_load_pct"] = sum / blocks / blockMicros * 100;
    state.counters["p99_load_pct"] = renderMicros[renderMicros.size() * 99 / 100] / blockMicros * 100;
    state.counters["worst_load_pct"] = renderMicros.back() / blockMicros * 100;
    state.counters["worst_wake_late_ms"] = worstLateMs;
    state.counters["missed_deadlines"] = missed;
    state.counters["tracks_analysed"] = analysed.load();
    state.SetLabel(realtime ? "SCHED_FIFO" : "normal priority (no right to real time)");
}
BENCHMARK(BM_MixerCallbackBesideLibraryAnalysis)->ArgNames({"analysis"})->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace padloom::library
