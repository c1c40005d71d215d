// Music folders scanned into the library: new, unchanged, changed, moved and deleted files,
// on real WAV files read with FFmpeg.

#include "LibraryFixtures.h"

#include "library/Scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace padloom::library {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

// Runs one scan of a single folder with no progress callback and a stop flag that is never set.
ScanReport scan(LibraryStore& store, const fs::path& folder) {
    std::atomic<bool> stop{false};
    return scanFolders(store, {folder}, {}, stop);
}

class Scanning : public ::testing::Test {
protected:
    // Three WAV files in two subfolders, plus a JPEG and a text file the scan must skip: every
    // count of 3 below rests on only the WAVs being listed. The JPEG is made with the ffmpeg
    // command line, so the fixture fails unless that command runs and exits with 0.
    void SetUp() override {
        test::writeWav(music / "House/one.wav", 1.0, "One", "Alpha");
        test::writeWav(music / "House/two.wav", 1.5, "Two", "Beta");
        test::writeWav(music / "Techno/three.wav", 2.0, "Three", "Gamma");
        // A real cover picture: FFmpeg reads JPEG, but it is no music.
        const std::string cover = "ffmpeg -loglevel error -f lavfi -i color=c=red:s=8x8 -frames:v 1 -y '" +
                                  (music / "cover.jpg").string() + "'";
        ASSERT_EQ(std::system(cover.c_str()), 0);
        std::ofstream(music / "notes.txt") << "not audio";
    }
    TempFolder music;
    TempFolder data;
    // data is declared before store, so its folder exists when the store opens its database there,
    // and it is destroyed after the store.
    LibraryStore store = test::openStore(data / "library.db");
};

TEST_F(Scanning, FirstScanListsTheAudioFilesWithTheirTagsAndReportsProgress) {
    std::vector<ScanProgress> seen;
    std::atomic<bool> stop{false};
    // The callback gets done and total; the first report must come before any file is done (0) and
    // the last after all three (3 of 3).
    const auto r = scanFolders(store, {music.path()}, [&](ScanProgress p) { seen.push_back(p); }, stop);
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.unreadable, 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().done, 0);
    EXPECT_EQ(seen.back().done, 3);
    EXPECT_EQ(seen.back().total, 3);
    const auto id = store.trackIdForPath(music / "House/two.wav");
    ASSERT_TRUE(id);
    const auto row = store.track(*id);
    EXPECT_EQ(row->title, "Two");
    EXPECT_EQ(row->artist, "Beta");
    EXPECT_NEAR(row->duration, 1.5, 0.01);
    EXPECT_GT(row->dateAdded, 0);
}

TEST_F(Scanning, RescanOfAnUnchangedFolderChangesNothingAndAChangedFileIsReadAgain) {
    scan(store, music.path());
    const auto id = *store.trackIdForPath(music / "House/one.wav");
    // A stored analysis for version 1 and a hot cue give the later rescan something to drop and
    // something to keep.
    store.storeAnalysis(id, 1, StoredAnalysis{});
    store.setHotCue(id, 0, HotCue{0.5, 0xff0000});
    auto again = scan(store, music.path());
    EXPECT_EQ(again.unchanged, 3);
    EXPECT_EQ(again.added + again.updated + again.missing, 0);

    // The rewrite lasts 3.0 s instead of 1.0 s, so the size changes; the scan counts it as updated
    // under the same id, rereads its title, drops the stored analysis and keeps the hot cue.
    test::writeWav(music / "House/one.wav", 3.0, "One (Extended)", "Alpha");
    // A file rewritten within the clock's resolution keeps its time; its size says it changed.
    again = scan(store, music.path());
    EXPECT_EQ(again.updated, 1);
    EXPECT_EQ(store.trackIdForPath(music / "House/one.wav"), id);
    EXPECT_EQ(store.track(id)->title, "One (Extended)");
    EXPECT_FALSE(store.analysis(id, 1)) << "a changed file is analysed again";
    EXPECT_TRUE(store.memory(id).hotCues[0]) << "its cues stay";
}

TEST_F(Scanning, DeletedFileIsMarkedMissingWithItsCuesAndComesBackWhenFound) {
    scan(store, music.path());
    const auto id = *store.trackIdForPath(music / "Techno/three.wav");
    store.setCuePoint(id, 1.0);
    store.setHotCue(id, 2, HotCue{1.5, 0x00ff00});
    // The file is moved out of the scanned folder into data rather than deleted, so it can be
    // brought back unchanged later in the test.
    fs::rename(music / "Techno/three.wav", data / "three.wav");
    auto r = scan(store, music.path());
    EXPECT_EQ(r.missing, 1);
    EXPECT_TRUE(store.track(id)->missing);
    EXPECT_EQ(store.memory(id).cuePoint, 1.0);
    SearchQuery q;
    q.text = "three";
    ASSERT_EQ(store.search(q).size(), 1u) << "a missing track is still listed";
    EXPECT_TRUE(store.search(q)[0].missing);

    fs::rename(data / "three.wav", music / "Techno/three.wav");
    r = scan(store, music.path());
    EXPECT_FALSE(store.track(id)->missing);
    EXPECT_EQ(store.memory(id).hotCues[2]->position, 1.5);
}

TEST_F(Scanning, MovedFileIsFoundAgainBySizeAndNameAndKeepsItsCues) {
    scan(store, music.path());
    const auto id = *store.trackIdForPath(music / "House/two.wav");
    store.setHotCue(id, 0, HotCue{0.75, 0xabcdef});
    store.addLoop(id, 0.25, 0.5, "intro");
    const auto crate = store.createCrate("Set");
    store.addToCrate(crate, id);
    // Moved while Padloom was closed: one scan sees the old path gone and the new one new.
    fs::create_directories(music / "Archive/2026");
    fs::rename(music / "House/two.wav", music / "Archive/2026/two.wav");
    const auto r = scan(store, music.path());
    EXPECT_EQ(r.moved, 1);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(r.missing, 0);
    EXPECT_EQ(store.trackIdForPath(music / "Archive/2026/two.wav"), id);
    EXPECT_FALSE(store.trackIdForPath(music / "House/two.wav"));
    const auto m = store.memory(id);
    ASSERT_TRUE(m.hotCues[0]);
    EXPECT_EQ(m.hotCues[0]->colour, 0xabcdefu);
    ASSERT_EQ(m.loops.size(), 1u);
    SearchQuery inCrate;
    inCrate.crate = crate;
    EXPECT_EQ(store.search(inCrate).size(), 1u);
}

TEST_F(Scanning, MovedAfterAScanThatMarkedItMissing) {
    scan(store, music.path());
    const auto id = *store.trackIdForPath(music / "House/one.wav");
    store.setCuePoint(id, 0.5);
    fs::rename(music / "House/one.wav", data / "one.wav");
    scan(store, music.path());
    ASSERT_TRUE(store.track(id)->missing);
    // Here a scan had already marked the track missing; reappearing in another subfolder still
    // counts as a move and clears missing.
    fs::rename(data / "one.wav", music / "Techno/one.wav");
    const auto r = scan(store, music.path());
    EXPECT_EQ(r.moved, 1);
    EXPECT_EQ(store.trackIdForPath(music / "Techno/one.wav"), id);
    EXPECT_FALSE(store.track(id)->missing);
    EXPECT_EQ(store.memory(id).cuePoint, 0.5);
}

TEST_F(Scanning, StoppedScanMarksNothingMissing) {
    scan(store, music.path());
    const auto id = *store.trackIdForPath(music / "Techno/three.wav");
    fs::remove(music / "Techno/three.wav");
    // The flag is set before the scan begins; the scan reports stopped and leaves the deleted
    // file's track not missing.
    std::atomic<bool> stop{true};
    const auto r = scanFolders(store, {music.path()}, {}, stop);
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(store.track(id)->missing);
}

TEST_F(Scanning, UnreadableAudioFileIsCountedNotListed) {
    // A .mp3 name on bytes that are no audio: the scan counts it as unreadable and adds no track
    // for it, while the three WAVs are still added.
    std::ofstream(music / "broken.mp3") << "this is no MPEG stream at all";
    const auto r = scan(store, music.path());
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.unreadable, 1);
    EXPECT_FALSE(store.trackIdForPath(music / "broken.mp3"));
}

} // namespace
} // namespace padloom::library
