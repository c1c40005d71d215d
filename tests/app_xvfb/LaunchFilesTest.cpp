// Tracks named on the command line go onto the decks at start, in place of the demos.
#include "app_xvfb/AppProcess.h"
#include "input_xvfb/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace padloom::test {
namespace {

class LaunchFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(home.isValid());
        ::chmod(home.path().toLocal8Bit().constData(), 0700);
        std::filesystem::create_directories(folder);
    }
    /// Three seconds of a tone encoded by the ffmpeg command, tagged with `title`.
    void encode(const std::string& name, const std::string& title) const {
        const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                                    "sine=frequency=330:sample_rate=44100:duration=3 "
                                    "-metadata title='" +
                                    title + "' '" + folder + "/" + name + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    XvfbServer server{"1920x1200x24"};
    QTemporaryDir home;
    const std::string folder = home.path().toStdString() + "/my set";
};

TEST_F(LaunchFilesTest, TwoFilesGoOntoDecksOneAndTwo) {
    encode("a.flac", "Alpha Flac");
    encode("b.mp3", "Bravo Mp3");
    AppProcess app(server.display(), silentEnvironment(home.path().toStdString()),
                   {folder + "/a.flac", folder + "/b.mp3"});
    EXPECT_TRUE(app.waitForLine("deck 1 title: Alpha Flac", 30)) << app.transcript();
    EXPECT_TRUE(app.waitForLine("deck 2 title: Bravo Mp3", 30)) << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

TEST_F(LaunchFilesTest, AFileThatCannotLoadLeavesItsDeckEmptyAndTheOtherGetsItsDemo) {
    AppProcess app(server.display(), silentEnvironment(home.path().toStdString()),
                   {folder + "/gone.flac"});
    EXPECT_TRUE(app.waitForLine("deck 1 error: Couldn't load gone.flac", 30)) << app.transcript();
    EXPECT_TRUE(app.waitForLine("deck 2 title: Scratch Tool", 30)) << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0) << "the window ran on";
}

} // namespace
} // namespace padloom::test
