// Which arguments of a windowed run name the tracks for the decks.
#include "app/LaunchFiles.h"

#include <gtest/gtest.h>

namespace padloom::test {
namespace {

TEST(LaunchFilesTest, PicksUpToTwoFilesInDeckOrder) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> files;
        std::vector<std::string> ignored;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{"a.flac"}, {"/music/a.flac"}, {}},
        {{"a.flac", "/tmp/b.mp3"}, {"/music/a.flac", "/tmp/b.mp3"}, {}},
        {{"a.flac", "b.mp3", "c.wav", "d.ogg"},
         {"/music/a.flac", "/music/b.mp3"},
         {"c.wav", "d.ogg"}},
        // Options are no tracks, nor are the values the snapshot options take.
        {{"--mouse", "a.flac", "-platformtheme", "b.mp3"}, {"/music/a.flac", "/music/b.mp3"}, {}},
        {{"--size", "800", "600", "--teach-steps", "3", "a.flac"}, {"/music/a.flac"}, {}},
        {{"--snapshot"}, {}, {}},
        // After "--" a name may start with a dash.
        {{"--", "-live.wav", "--"}, {"/music/-live.wav", "/music/--"}, {}},
        {{"../sets/./x.wav", ""}, {"/sets/x.wav"}, {}},
        {{"Ünïcode name.flac"}, {"/music/Ünïcode name.flac"}, {}},
    };
    for (const Case& c : cases) {
        const LaunchFiles::Result r = LaunchFiles::parse(c.args, "/music");
        EXPECT_EQ(r.files, c.files) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.ignored, c.ignored) << ::testing::PrintToString(c.args);
    }
}

} // namespace
} // namespace padloom::test
