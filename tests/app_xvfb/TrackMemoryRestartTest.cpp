// What a track remembers survives a restart of the real program: hot cues, the cue point, a
// saved loop and the beat-grid nudge set with real key presses on the window are written to
// the track library in a private data folder, and the next run, started on the same file
// with the same folder, shows them again.
#include "app_xvfb/AppProcess.h"
#include "app_xvfb/WindowManager.h"
#include "input_xvfb/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace padloom::test {
namespace {

class TrackMemoryRestartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(home.isValid());
        ::chmod(home.path().toLocal8Bit().constData(), 0700);
        wm = std::make_unique<WindowManager>(server.display(), home.filePath("wm-ready").toStdString());
        ASSERT_TRUE(wm->running()) << "the window manager did not start";
        const std::string h = home.path().toStdString();
        std::filesystem::create_directories(music);
        // The library's music folder is this test's own, not the user's.
        std::filesystem::create_directories(h + "/config");
        std::ofstream(h + "/config/user-dirs.dirs") << "XDG_MUSIC_DIR=\"" << music << "\"\n";
        env = silentEnvironment(h);
        env.push_back("XDG_DATA_HOME=" + h + "/data"); // the library, never the user's
    }
    std::string x(const std::string& args) const { return xdotool(server.display(), args); }
    void focusMain() const { focusMainWindow(server.display()); }

    XvfbServer server{"1920x1200x24"};
    QTemporaryDir home;
    std::unique_ptr<WindowManager> wm;
    const std::string music = home.path().toStdString() + "/music";
    std::vector<std::string> env;
};

TEST_F(TrackMemoryRestartTest, CuesHotCuesALoopAndTheGridComeBackAfterARestart) {
    // Twenty seconds of clicks at 120 BPM from the start.
    const std::string file = music + "/clicks.flac";
    const std::string encode = "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                               "\"aevalsrc='if(lt(mod(t,0.5),0.01),0.8*sin(2*PI*1000*t),0)':s=44100:d=20\" '" +
                               file + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;

    std::vector<std::string> kept;
    {
        AppProcess app(server.display(), env, {file});
        ASSERT_TRUE(app.waitForLine("deck 1 analysed: BPM 120", 60)) << app.transcript();
        focusMain();
        // F1 at the start; four beats on, F2; eight more, the cue point and F4; then hot cue 1
        // deleted, the grid a sixteenth of a beat later, a loop on and saved.
        x("key F1");
        ASSERT_TRUE(app.waitForLine("deck 1 hot cue 1 at 0.00", 10)) << app.transcript();
        x("key x F2");
        ASSERT_TRUE(app.waitForLine("deck 1 hot cue 2 at 2.00", 10)) << app.transcript();
        x("key x x a F4");
        ASSERT_TRUE(app.waitForLine("deck 1 hot cue 4 at 6.00", 10)) << app.transcript();
        ASSERT_TRUE(app.waitForLine("deck 1 cue at 6.00", 10)) << app.transcript();
        x("key shift+F1");
        ASSERT_TRUE(app.waitForLine("deck 1 hot cue 1 cleared", 10)) << app.transcript();
        x("key shift+6");
        ASSERT_TRUE(app.waitForLine("deck 1 beat grid +0.031 s", 10)) << app.transcript();
        x("key q shift+q");
        const std::string loops = app.waitForPrefix("deck 1 saved loops: ", 10);
        ASSERT_FALSE(loops.empty()) << app.transcript();
        EXPECT_EQ(loops, "deck 1 saved loops: 6.03-8.03") << "on the nudged grid";
        kept = {"deck 1 hot cue 2 at 2.00", "deck 1 hot cue 4 at 6.00", "deck 1 cue at 6.00",
                "deck 1 beat grid +0.031 s", loops};
        ::kill(app.pid(), SIGTERM);
        ASSERT_EQ(app.waitForExit(30), 0) << app.transcript();
    }
    ASSERT_TRUE(std::filesystem::exists(home.path().toStdString() + "/data/Padloom/library.db"));

    AppProcess again(server.display(), env, {file});
    for (const std::string& line : kept)
        EXPECT_TRUE(again.waitForLine(line, 60)) << line << "\n" << again.transcript();
    ASSERT_TRUE(again.waitForLine("deck 1 analysed: BPM 120", 60)) << again.transcript();
    EXPECT_EQ(again.transcript().find("deck 1 hot cue 1 at"), std::string::npos)
        << "the deleted cue stays deleted\n" << again.transcript();
    ::kill(again.pid(), SIGTERM);
    EXPECT_EQ(again.waitForExit(30), 0);
}

} // namespace
} // namespace padloom::test
