// A library file that is damaged, locked by another process, read-only, or whose writer was
// killed with SIGKILL: reported, set aside where damaged (renamed, never deleted), and the
// library goes on working or says why it cannot.

#include "LibraryFixtures.h"

#include "library/Scanner.h"
#include "support/ChildProcess.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace padloom::library {
namespace {

using test::TempFolder;
namespace fs = std::filesystem;

constexpr int kPageBytes = 4096; // SQLite's default page size, which the library keeps

void fillLibrary(const fs::path& file, int tracks) {
    auto store = test::openStore(file);
    Transaction t(store.db());
    for (int i = 0; i < tracks; ++i) {
        FileTags tags;
        tags.title = "Track number " + std::to_string(i) + " with a long title to fill pages";
        tags.artist = "Artist " + std::to_string(i % 50);
        const auto id = store.addTrack("/music/" + std::to_string(i) + ".flac", i, i, tags);
        store.setHotCue(id, 0, HotCue{1.0 * i, 0xff0000});
    }
    t.commit();
    store.db().exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void overwrite(const fs::path& file, std::int64_t at, std::size_t bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(at);
    const std::string junk(bytes, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

std::vector<fs::path> setAsideFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("library.db.damaged-", 0) == 0) out.push_back(e.path());
    return out;
}

TEST(DamagedLibrary, IsSetAsideUnderADatedNameAndANewOneStarts) {
    struct Case {
        const char* what;
        std::int64_t at; // byte offset of the damage
        std::size_t bytes;
    } cases[] = {
        {"header", 0, 100},
        {"table pages", 6 * kPageBytes, 8 * kPageBytes},
        {"schema page", 0, kPageBytes},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const auto file = dir / "library.db";
        fillLibrary(file, 2000);
        const auto before = fs::file_size(file);
        overwrite(file, c.at, c.bytes);
        auto store = test::openStore(file);
        EXPECT_EQ(store.state(), OpenState::setAside) << c.what << ": " << store.message();
        EXPECT_NE(store.message().find("damaged"), std::string::npos) << c.what;
        const auto aside = setAsideFiles(dir.path());
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_NE(store.message().find(aside[0].string()), std::string::npos) << store.message();
        EXPECT_EQ(fs::file_size(aside[0]), before) << c.what << ": the damaged file is kept whole";
        // The new library works.
        EXPECT_EQ(store.trackCount(), 0);
        FileTags tags;
        tags.title = "fresh";
        store.addTrack("/music/fresh.flac", 1, 1, tags);
        EXPECT_EQ(test::openStore(file).state(), OpenState::ready) << c.what;
    }
}

TEST(LockedLibrary, IsReportedLeftAsItIsAndASessionLibraryServes) {
    TempFolder dir;
    const auto file = dir / "library.db";
    fillLibrary(file, 10);
    // Another program holding the file in exclusive locking mode (it keeps the lock until it
    // ends): readers and writers alike are shut out.
    test::ChildProcess holder({"sqlite3", file.string()});
    holder.writeLine("PRAGMA locking_mode = EXCLUSIVE;");
    holder.writeLine("BEGIN EXCLUSIVE;");
    holder.writeLine("SELECT 'locked', count(*) FROM tracks;");
    ASSERT_TRUE(holder.waitForLine("locked", 30)) << "sqlite3 did not take the lock";

    auto store = test::openStore(file, 100);
    EXPECT_EQ(store.state(), OpenState::temporary);
    EXPECT_NE(store.message().find("in use by another program"), std::string::npos) << store.message();
    EXPECT_TRUE(setAsideFiles(dir.path()).empty()) << "a file another program uses is not renamed";
    // The session's library works.
    FileTags tags;
    tags.title = "session";
    const auto id = store.addTrack("/music/s.flac", 1, 1, tags);
    store.setHotCue(id, 0, HotCue{1, 2});
    EXPECT_TRUE(store.memory(id).hotCues[0]);

    holder.stop();
    auto after = test::openStore(file);
    EXPECT_EQ(after.state(), OpenState::ready);
    EXPECT_EQ(after.trackCount(), 10);
}

TEST(ReadOnlyLibrary, BrowsesAndReportsEachWriteThatFails) {
    std::string why;
    auto disk = test::SmallDisk::mount(16 << 20, why);
    if (!disk) GTEST_SKIP() << "no private file system to make read-only: " << why;
    const auto file = disk->root() / "library.db";
    fillLibrary(file, 50);
    ASSERT_EQ(::mount(nullptr, disk->root().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    auto store = test::openStore(file);
    EXPECT_EQ(store.state(), OpenState::readOnly) << store.message();
    EXPECT_NE(store.message().find("read-only"), std::string::npos) << store.message();
    SearchQuery q;
    q.text = "artist 7";
    EXPECT_EQ(store.search(q).size(), 1u);
    EXPECT_EQ(store.memory(1).hotCues[0]->position, 0.0);
    try {
        store.setHotCue(1, 1, HotCue{1, 1});
        ADD_FAILURE() << "a write to a read-only library succeeded";
    } catch (const SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("readonly"), std::string::npos) << e.what();
    }
}

// SIGKILL in the middle of writing: the log is replayed (or ignored) when the library opens
// next, which then passes SQLite's full integrity check and holds whole transactions only.
TEST(KilledWriter, ScanKilledHalfwayLeavesAConsistentLibrary) {
    TempFolder music, data;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i)
        test::writeWav(music / ("f" + std::to_string(i) + ".wav"), 0.05, "T" + std::to_string(i), "A");
    const auto file = data / "library.db";
    test::ChildProcess scan({PADLOOM_LIBRARY_TOOL, "scan", file.string(), music.path().string()});
    ASSERT_TRUE(scan.waitForLine("progress 128 ", 120)) << "the scan did not get going";
    ::kill(scan.pid(), SIGKILL);
    scan.stop();

    auto store = test::openStore(file);
    ASSERT_EQ(store.state(), OpenState::ready) << store.message();
    Statement check(store.db(), "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    const auto count = store.trackCount();
    EXPECT_GE(count, 128);
    EXPECT_EQ(count % 64 == 0 || count == kFiles, true) << count << " rows: only whole batches commit";
    EXPECT_EQ(store.db().scalar("SELECT count(*) FROM track_words"), count) << "the search index matches";
    // A new scan finishes the work.
    std::atomic<bool> stop{false};
    const auto r = scanFolders(store, {music.path()}, {}, stop);
    EXPECT_EQ(r.added, kFiles - count);
    EXPECT_EQ(store.trackCount(), kFiles);
}

TEST(KilledWriter, CueEditKilledHalfwayLeavesWholeEdits) {
    TempFolder data;
    const auto file = data / "library.db";
    test::ChildProcess edits({PADLOOM_LIBRARY_TOOL, "cue-edits", file.string()});
    ASSERT_TRUE(edits.waitForLine("edits 500", 120)) << "the edits did not get going";
    ::kill(edits.pid(), SIGKILL);
    edits.stop();

    auto store = test::openStore(file);
    ASSERT_EQ(store.state(), OpenState::ready) << store.message();
    Statement check(store.db(), "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.text(0), "ok");
    const auto id = store.trackIdForPath("/edited.wav");
    ASSERT_TRUE(id);
    const auto m = store.memory(*id);
    ASSERT_TRUE(m.cuePoint);
    EXPECT_GE(*m.cuePoint, 500);
    // Each edit wrote cue, four hot cues and nudge in one transaction: all from the same edit.
    for (int slot = 0; slot < kHotCueCount; ++slot) {
        ASSERT_TRUE(m.hotCues[slot]);
        EXPECT_EQ(m.hotCues[slot]->position, *m.cuePoint + slot);
    }
    EXPECT_EQ(m.beatOffset, *m.cuePoint / 1000);
}

} // namespace
} // namespace padloom::library
