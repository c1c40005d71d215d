// Tracks named on the command line go onto the decks at start, in place of the demos.
#include "app_xvfb/AppProcess.h"
#include "input_xvfb/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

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
    EXPECT_TRUE(app.waitForLine("deck 1 error: Couldn't load gone.flac. No such file or directory", 30))
        << app.transcript();
    EXPECT_TRUE(app.waitForLine("deck 2 title: Scratch Tool", 30)) << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0) << "the window ran on";
}

// A pipe is refused at once with the reason (opening it would wait for a writer forever), the
// other deck's file loads and reports its finished analysis, and the program still quits on
// the termination signal.
TEST_F(LaunchFilesTest, APipeIsRefusedWithItsReasonAndTheRunStillEndsOnTheSignal) {
    const std::string clicks = "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                               "\"aevalsrc='if(lt(mod(t,0.5),0.01),0.8*sin(2*PI*1000*t),0)':s=44100:d=12\" '" +
                               folder + "/clicks.flac'";
    ASSERT_EQ(std::system(clicks.c_str()), 0) << clicks;
    const std::string pipe = folder + "/stream.mp3";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    AppProcess app(server.display(), silentEnvironment(home.path().toStdString()), {pipe, folder + "/clicks.flac"});
    EXPECT_TRUE(app.waitForLine("deck 1 error: Couldn't load stream.mp3. It is not a file but a pipe, a socket or "
                                "a device, which cannot be loaded.",
                                30))
        << app.transcript();
    EXPECT_TRUE(app.waitForLine("deck 2 analysed: BPM 120", 60)) << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0) << "the window ran on";
}

} // namespace
} // namespace padloom::test
