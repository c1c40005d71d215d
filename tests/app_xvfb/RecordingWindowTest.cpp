// Recording from the window: key B starts and stops it into Padloom/ in the user's music
// folder (from the XDG user directories), the state trace says where and for how long, and a
// folder that cannot be made is said, not hidden.
#include "app_xvfb/AppProcess.h"
#include "input_xvfb/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace padloom::test {
namespace {

class RecordingWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(home.isValid());
        ::chmod(home.path().toLocal8Bit().constData(), 0700);
        std::filesystem::create_directories(root() / "config");
        std::ofstream(root() / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Mixes\"\n";
    }
    std::filesystem::path root() const { return home.path().toStdString(); }
    std::vector<std::string> environment() const {
        auto env = silentEnvironment(root().string());
        env.push_back("HOME=" + root().string());
        return env;
    }
    std::string x(const std::string& args) const { return xdotool(server.display(), args); }
    void focusWindow() const {
        const std::string all = x("search --sync --name '^Padloom$'");
        x("windowfocus --sync " + all.substr(0, all.find('\n')));
    }

    XvfbServer server{"1920x1200x24"};
    QTemporaryDir home;
};

TEST_F(RecordingWindowTest, KeyBStartsAndStopsARecordingInTheMusicFolder) {
    AppProcess app(server.display(), environment());
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    focusWindow();
    x("key b");
    const std::string started = app.waitForPrefix("recording to ", 10);
    ASSERT_FALSE(started.empty()) << app.transcript();
    const std::filesystem::path file = started.substr(std::string("recording to ").size());
    EXPECT_EQ(file.parent_path(), root() / "Mixes" / "Padloom");
    EXPECT_EQ(file.filename().string().rfind("Padloom 20", 0), 0u) << file;
    EXPECT_EQ(file.extension(), ".flac");
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(file).replace_extension(".cue")));
    x("key b");
    const std::string stopped = app.waitForPrefix("recording stopped: ", 10);
    ASSERT_FALSE(stopped.empty()) << app.transcript();
    // No audio device here: nothing rendered, so nothing recorded, but the file is named.
    EXPECT_EQ(stopped, "recording stopped: 0.0 s, " + file.string());
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

TEST_F(RecordingWindowTest, AFolderThatCannotBeMadeIsSaid) {
    std::ofstream(root() / "Mixes") << "a file where the music folder should be";
    AppProcess app(server.display(), environment());
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    focusWindow();
    x("key b");
    const std::string failed = app.waitForPrefix("recording failed: ", 10);
    EXPECT_EQ(failed, "recording failed: Cannot record into " + (root() / "Mixes" / "Padloom").string() +
                          ": Not a directory")
        << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

} // namespace
} // namespace padloom::test
