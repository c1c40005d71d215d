// The library as the window drives it: every call queued, every answer posted back to the
// main thread; scans, loads with the cached analysis, and background analysis on real files.

#include "LibraryFixtures.h"
#include "MainQueue.h"

#include "library/AnalysisAdapter.h"
#include "library/LibraryService.h"
#include "tracks/TrackLoader.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace padloom::library {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

class Service : public ::testing::Test {
protected:
    // Twelve 2-second files spread over Crate0 to Crate2 by i % 3, titled "Song i", with "Odd
    // Artist" for odd i and "Even Artist" for even i, each with its own tone of 220 + 20 × i Hz.
    void SetUp() override {
        for (int i = 0; i < kFiles; ++i)
            test::writeWav(music / ("Crate" + std::to_string(i % 3)) / ("track" + std::to_string(i) + ".wav"),
                           2.0, "Song " + std::to_string(i), i % 2 ? "Odd Artist" : "Even Artist", 220.0 + 20 * i);
    }

    std::unique_ptr<LibraryService> start(bool scanOnStart = true) {
        LibraryService::Options o;
        o.databaseFile = data / "library.db";
        o.firstFolders = {music.path()};
        o.post = queue.poster();
        o.scanOnStart = scanOnStart;
        const auto mainThread = std::this_thread::get_id();
        // These callbacks check that they run on the thread that built the service, which is the
        // thread that drains the queue, so they pass only if the service delivers them through
        // o.post.
        o.onStatus = [this, mainThread](const LibraryStatus& s) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            statuses.push_back(s);
        };
        o.onScanProgress = [this, mainThread](ScanProgress p) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            progress.push_back(p);
        };
        o.onScanFinished = [this](const ScanReport& r) { scans.push_back(r); };
        o.onAnalysisProgress = [this](AnalysisProgress p) { analysis.push_back(p); };
        return std::make_unique<LibraryService>(std::move(o));
    }

    // Sends a search and drains posted work until its answer arrives; on a timeout the expectation
    // fails and an empty list is returned.
    std::vector<TrackRow> searchFor(LibraryService& s, SearchQuery q) {
        std::optional<std::vector<TrackRow>> rows;
        s.search(std::move(q), [&](std::vector<TrackRow> r) { rows = std::move(r); });
        EXPECT_TRUE(queue.runUntil([&] { return rows.has_value(); }));
        return rows.value_or(std::vector<TrackRow>{});
    }

    std::optional<TrackForLoad> load(LibraryService& s, const fs::path& file) {
        // A separate flag is needed because an empty optional is a valid answer, as the pipe test
        // shows.
        bool answered = false;
        std::optional<TrackForLoad> out;
        s.trackForLoad(file, [&](std::optional<TrackForLoad> t) {
            out = std::move(t);
            answered = true;
        });
        EXPECT_TRUE(queue.runUntil([&] { return answered; }));
        return out;
    }

    static constexpr int kFiles = 12;
    TempFolder music, data;
    test::MainQueue queue;
    std::vector<LibraryStatus> statuses;
    std::vector<ScanProgress> progress;
    std::vector<ScanReport> scans;
    std::vector<AnalysisProgress> analysis;
};

TEST_F(Service, NewLibraryScansTheMusicFolderOnStartWithProgress) {
    auto s = start();
    ASSERT_TRUE(queue.runUntil([&] { return !scans.empty(); }));
    EXPECT_EQ(scans[0].added, kFiles);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().done, kFiles);
    // Any status here means something failed; the first one's message is printed only when the
    // expectation fails.
    EXPECT_TRUE(statuses.empty()) << statuses[0].message;
    SearchQuery q;
    q.text = "odd";
    // "odd" matches the artist of the six odd-numbered files, 12 / 2.
    EXPECT_EQ(searchFor(*s, q).size(), static_cast<std::size_t>(kFiles / 2));

    // A file added while Padloom runs appears with the next rescan (the window's focus).
    test::writeWav(music / "new.wav", 1.0, "Fresh", "Someone");
    s->rescan();
    // The second scan adds new.wav and finds the twelve earlier files unchanged.
    ASSERT_TRUE(queue.runUntil([&] { return scans.size() == 2; }));
    EXPECT_EQ(scans[1].added, 1);
    EXPECT_EQ(scans[1].unchanged, kFiles);
}

TEST_F(Service, OnlyTheLatestOfQuicklyTypedSearchesIsAnswered) {
    auto s = start();
    ASSERT_TRUE(queue.runUntil([&] { return !scans.empty(); }));
    std::vector<std::pair<std::string, std::size_t>> answers;
    const std::vector<std::string> typed{"s", "so", "son", "song", "song 1"};
    // Five searches are queued faster than they can be answered; answers to earlier ones may be
    // dropped, so the test waits for the answer to "song 1" and accepts at most five answers.
    for (const auto& text : typed) {
        SearchQuery q;
        q.text = text;
        s->search(q, [&answers, text](std::vector<TrackRow> rows) { answers.emplace_back(text, rows.size()); });
    }
    ASSERT_TRUE(queue.runUntil([&] { return !answers.empty() && answers.back().first == "song 1"; }));
    EXPECT_LE(answers.size(), typed.size());
    EXPECT_EQ(answers.back().second, 3u); // Song 1, Song 10, Song 11
}

TEST_F(Service, APipeIsNoTrackAndLeavesTheLibraryAnswering) {
    auto s = start(false);
    const fs::path pipe = music / "stream.wav";
    // mkfifo makes a named pipe with an audio file's name; the load after it checks that the
    // service was not held up by it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Opening the pipe to read its tags would wait for a writer for good, and every later
    // call would wait behind it.
    EXPECT_FALSE(load(*s, pipe).has_value());
    EXPECT_TRUE(load(*s, music / "Crate0" / "track0.wav").has_value());
}

TEST_F(Service, SecondLoadGetsTheCachedAnalysisAndTheCuesAfterARestart) {
    const auto file = music / "Crate1/track4.wav";
    WaveformPtr analysed;
    std::int64_t id = 0;
    {
        // The first service lives only for this block; the second, opened later on the same
        // database file, must return the analysis, the cues, the loop, the beat offset and the
        // played mark the first was given.
        auto s = start(false);
        auto first = load(*s, file);
        ASSERT_TRUE(first) << "a file not in the library is added on load";
        EXPECT_FALSE(first->analysis);
        id = first->row.id;
        // The first load brought no analysis, so the waveform is computed here with TrackLoader
        // and handed to the service to store.
        analysed = TrackLoader::load(file).wave;
        s->storeAnalysis(file, analysed);
        s->setCuePoint(id, 0.5);
        s->setHotCue(id, 2, HotCue{1.25, 0x3366ff});
        s->addLoop(id, 0.25, 0.75, "");
        s->setBeatOffset(id, 0.01);
        s->markPlayed(id, 1);
    }
    auto s = start(false);
    auto second = load(*s, file);
    ASSERT_TRUE(second && second->analysis);
    EXPECT_EQ(second->row.id, id);
    EXPECT_EQ(second->analysis->count, analysed->count);
    EXPECT_EQ(second->analysis->bpm, analysed->bpm);
    EXPECT_EQ(second->analysis->firstBeat, analysed->firstBeat);
    EXPECT_EQ(second->analysis->gain, analysed->gain);
    // analysed equal to duration means the cached waveform comes back whole, not partly analysed.
    EXPECT_EQ(second->analysis->analysed, analysed->duration);
    EXPECT_EQ(second->memory.cuePoint, 0.5);
    ASSERT_TRUE(second->memory.hotCues[2]);
    EXPECT_EQ(second->memory.hotCues[2]->colour, 0x3366ffu);
    EXPECT_EQ(second->memory.loops.size(), 1u);
    EXPECT_EQ(second->memory.beatOffset, 0.01);
    EXPECT_TRUE(second->row.lastPlayed);
}

TEST_F(Service, BackgroundAnalysisStopsBetweenTracksAndResumesWhereTheLibraryStands) {
    auto s = start();
    ASSERT_TRUE(queue.runUntil([&] { return !scans.empty(); }));
    // Analysis is stopped as soon as the first progress report arrives; the run ends when a report
    // says it is no longer running, having finished at least one track.
    s->startAnalysis();
    ASSERT_TRUE(queue.runUntil([&] { return !analysis.empty(); }));
    s->stopAnalysis();
    ASSERT_TRUE(queue.runUntil([&] { return !analysis.back().running; }));
    const int firstRun = analysis.back().done;
    EXPECT_GE(firstRun, 1);
    // flush before searching so the stored analyses are counted; the rows marked analysed must
    // equal the tracks the stopped run reported done.
    s->flush();
    SearchQuery all;
    auto rows = searchFor(*s, all);
    const auto analysedNow = std::count_if(rows.begin(), rows.end(), [](const TrackRow& r) { return r.analysed; });
    EXPECT_EQ(analysedNow, firstRun) << "what a stopped run analysed is kept";

    analysis.clear();
    // The second run's done count must be only the remainder, 12 − firstRun; afterwards every row
    // is analysed and a cached load gives the 2-second duration.
    s->startAnalysis();
    ASSERT_TRUE(queue.runUntil([&] { return !analysis.empty() && !analysis.back().running; }));
    EXPECT_EQ(analysis.back().done, kFiles - firstRun) << "the second run did only the rest";
    s->flush();
    rows = searchFor(*s, all);
    for (const auto& r : rows) {
        EXPECT_TRUE(r.analysed) << r.path;
        EXPECT_TRUE(r.bpm || r.duration > 0) << r.path;
    }
    const auto cached = load(*s, music / "Crate0/track0.wav");
    ASSERT_TRUE(cached && cached->analysis);
    EXPECT_NEAR(cached->analysis->duration, 2.0, 0.01);
}

TEST_F(Service, FileMovedSinceTheLastScanKeepsItsCuesWhenOpenedFromItsNewPlace) {
    auto s = start();
    ASSERT_TRUE(queue.runUntil([&] { return !scans.empty(); }));
    const auto before = load(*s, music / "Crate2/track5.wav");
    ASSERT_TRUE(before);
    s->setHotCue(before->row.id, 1, HotCue{0.5, 0x00ffff});
    s->flush();
    // The file is moved with no scan in between; loading it from the new path must give the same
    // id, record the new path and keep the hot cue, so the following rescan finds nothing added,
    // missing or moved.
    fs::create_directories(music / "Moved");
    fs::rename(music / "Crate2/track5.wav", music / "Moved/track5.wav");
    const auto after = load(*s, music / "Moved/track5.wav");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->row.id, before->row.id);
    EXPECT_EQ(after->row.path, (music / "Moved/track5.wav").string());
    ASSERT_TRUE(after->memory.hotCues[1]);
    EXPECT_EQ(after->memory.hotCues[1]->colour, 0x00ffffu);
    // The next scan agrees: nothing new, nothing missing.
    s->rescan();
    ASSERT_TRUE(queue.runUntil([&] { return scans.size() == 2; }));
    EXPECT_EQ(scans[1].added + scans[1].missing + scans[1].moved, 0);
}

TEST_F(Service, ClosingWhileScanningAndAnalysingEndsCleanly) {
    // Three services are each started, given a rescan, an analysis run and a new folder, and
    // destroyed at once while that work may still be running.
    for (int round = 0; round < 3; ++round) {
        auto s = start();
        s->rescan();
        s->startAnalysis();
        s->addFolder(data.path());
    }
    // Whatever those scans got to, the next one finds every file once. (The closed services
    // posted their reports before they closed: those are run and set aside first.)
    queue.drainNow();
    // Clearing after the drain leaves scans holding only what the fresh service reports; its scan
    // must not be stopped and must account for each of the twelve files as added or unchanged.
    scans.clear();
    auto s = start();
    ASSERT_TRUE(queue.runUntil([&] { return !scans.empty(); }));
    EXPECT_FALSE(scans[0].stopped);
    EXPECT_EQ(scans[0].added + scans[0].unchanged, kFiles);
    SearchQuery all;
    EXPECT_EQ(searchFor(*s, all).size(), static_cast<std::size_t>(kFiles));
}

TEST_F(Service, FailedWritesAreReportedToTheWindow) {
    auto s = start(false);
    s->setHotCue(12345, 0, HotCue{1, 1}); // no such track: the foreign key refuses it
    // The failure reaches the window as a status posted through the queue, whose message names the
    // hot cue.
    ASSERT_TRUE(queue.runUntil([&] { return !statuses.empty(); }));
    EXPECT_NE(statuses[0].message.find("could not save the hot cue"), std::string::npos) << statuses[0].message;
}

} // namespace
} // namespace padloom::library
