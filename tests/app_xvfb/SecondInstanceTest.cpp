// A second start while Padloom runs: it says so and hands its files to the running window,
// which loads them, instead of opening a second window with its own audio and MIDI.
#include "app_xvfb/AppProcess.h"
#include "support/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace padloom::test {
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SecondInstanceTest, TheSecondStartHandsItsFilesToTheRunningWindowAndEnds) {
    PrivateDesktop desktop("1920x1200x24");
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    XvfbServer& server = desktop.server();
    const std::string& h = desktop.home();
    const std::string folder = h + "/my set";
    std::filesystem::create_directories(folder);
    for (const auto& [name, title] : {std::pair{"a.flac", "Alpha Flac"}, std::pair{"b.mp3", "Bravo Mp3"}}) {
        const std::string command = std::string("ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                                                "sine=frequency=330:sample_rate=44100:duration=3 "
                                                "-metadata title='") +
                                    title + "' '" + folder + "/" + name + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    AppProcess first(server.display(), silentEnvironment(h));
    ASSERT_TRUE(first.waitForLine("deck 1 title: Night Drive", kStartGuardSeconds)) << first.transcript();
    ASSERT_TRUE(first.waitForLine("deck 2 title: Scratch Tool", kStartGuardSeconds)) << first.transcript();

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> loaded; // what the running window prints
        std::string said;                // the second start's words
    };
    const Case cases[] = {
        {{folder + "/a.flac", folder + "/b.mp3"},
         {"deck 1 title: Alpha Flac", "deck 2 title: Bravo Mp3"},
         "padloom: Padloom is already running; it loads 2 of the 2 files\n"},
        {{}, {}, "padloom: Padloom is already running; its window is brought to the front\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        const std::string errors = h + "/second-stderr";
        AppProcess second(server.display(), silentEnvironment(h), c.args, errors);
        EXPECT_EQ(second.waitForExit(60), 0) << "the second start ran on: " << second.transcript();
        EXPECT_EQ(readAll(errors), c.said);
        // Its state trace stays empty up to the end of its output: no window, no decks.
        EXPECT_EQ(second.waitForPrefix("", 10), "") << "it opened a window of its own";
        for (const std::string& line : c.loaded)
            EXPECT_TRUE(first.waitForLine(line, 60)) << first.transcript();
    }
    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.waitForExit(30), 0);
}

} // namespace
} // namespace padloom::test
