// The remembered tracks and folder: newest first, no repeats, a cap, files that went away
// left out, and the open dialog's start folder falling back to the music folder, then home.
#include "app/RecentTracks.h"
#include "support/InMemorySettingsStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace padloom {
namespace {

namespace fs = std::filesystem;

class RecentTracksTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::string file(const std::string& name) {
        const std::string path = dir.path().toStdString() + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    QTemporaryDir dir;
    InMemorySettingsStore store;
    RecentTracks recent{store};
};

TEST_F(RecentTracksTest, NewestFirstWithoutRepeatsUpToTheCap) {
    const std::string a = file("a.mp3"), b = file("b.flac");
    recent.add(a);
    recent.add(b);
    recent.add(a);
    EXPECT_EQ(recent.tracks(), (std::vector<std::string>{a, b}));
    std::vector<std::string> many;
    for (std::size_t k = 0; k < RecentTracks::kMaxTracks + 3; ++k) {
        many.insert(many.begin(), file("t" + std::to_string(k) + ".wav"));
        recent.add(many.front());
    }
    many.resize(RecentTracks::kMaxTracks);
    EXPECT_EQ(recent.tracks(), many);
    // Kept across runs: a new list over the same store reads the same.
    EXPECT_EQ(RecentTracks(store).tracks(), many);
    recent.clear();
    EXPECT_TRUE(recent.tracks().empty());
}

TEST_F(RecentTracksTest, FilesThatWentAwayAndUnstorableNamesAreLeftOut) {
    const std::string a = file("a.mp3"), gone = file("gone.mp3");
    recent.add(a);
    recent.add(gone);
    fs::remove(gone);
    recent.add(dir.path().toStdString() + "/line\nbreak.mp3");
    EXPECT_EQ(recent.tracks(), (std::vector<std::string>{a}));
}

TEST_F(RecentTracksTest, TheStartFolderIsTheLastOneUsedElseMusicElseHome) {
    const std::string music = dir.path().toStdString() + "/Music";
    const std::string home = dir.path().toStdString();
    struct Case {
        const char* what;
        bool musicExists;
        std::string lastTrack; // empty: none opened yet
        std::string expected;
    };
    const std::string set = file("my set/track.flac");
    const Case cases[] = {
        {"nothing opened, no music folder", false, "", home},
        {"nothing opened", true, "", music},
        {"a track opened", true, set, dir.path().toStdString() + "/my set"},
        {"its folder went away", true, dir.path().toStdString() + "/gone/t.mp3", music},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InMemorySettingsStore fresh;
        RecentTracks r(fresh);
        if (c.musicExists) fs::create_directories(music);
        else fs::remove_all(music);
        if (!c.lastTrack.empty()) r.add(c.lastTrack);
        EXPECT_EQ(r.startFolder(music, home), c.expected);
    }
}

} // namespace
} // namespace padloom
