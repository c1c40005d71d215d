// The real program in a real window on a private X server, with xdotool at the keyboard.
#include "app_xvfb/AppProcess.h"
#include "core/AppModel.h"
#include "input_xvfb/XvfbServer.h"

#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace padloom::test {
namespace {

class WindowSmokeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(home.isValid());
        ::chmod(home.path().toLocal8Bit().constData(), 0700);
    }
    std::string x(const std::string& args) const { return xdotool(server.display(), args); }

    /// The first window whose name matches, once there is one: the window itself comes
    /// first, and a second, unmapped window of Qt's may carry the same title.
    std::string firstWindow(const std::string& pattern) const {
        const std::string all = x("search --sync --name '" + pattern + "'");
        return all.substr(0, all.find('\n'));
    }

    XvfbServer server{"1920x1200x24"};
    QTemporaryDir home;
};

TEST_F(WindowSmokeTest, OpensAtItsSizePlaysOnSAndQuitsOnTheMenuKey) {
    AppProcess app(server.display(), silentEnvironment(home.path().toStdString()));
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    const std::string window = firstWindow("^Padloom$");
    ASSERT_FALSE(window.empty());
    EXPECT_NE(x("getwindowgeometry " + window).find("Geometry: 1472x900"), std::string::npos);

    x("windowfocus --sync " + window);
    x("key s");
    EXPECT_TRUE(app.waitForLine("deck 1 playing", 5)) << app.transcript();
    x("key s");
    EXPECT_TRUE(app.waitForLine("deck 1 paused", 5)) << app.transcript();

    const std::string shot = home.filePath("screen.png").toStdString();
    ASSERT_EQ(std::system(("DISPLAY=" + server.display() + " import -window root " + shot).c_str()),
              0);
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < 900; y += 7) {
        for (int x = 0; x < 1472; x += 7)
            colours.insert(image.pixel(x, y));
    }
    EXPECT_GT(colours.size(), 50u) << "the window is drawn, not blank";

    x("key ctrl+q");
    EXPECT_EQ(app.waitForExit(10), 0);
}

TEST_F(WindowSmokeTest, TerminationSignalEndsTheRunCleanly) {
    AppProcess app(server.display(), silentEnvironment(home.path().toStdString()));
    ASSERT_TRUE(app.waitForLine("deck 2 loaded", kStartGuardSeconds)) << app.transcript();
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

} // namespace
} // namespace padloom::test

namespace padloom::test {
namespace {

TEST_F(WindowSmokeTest, ControllerModeRunsInTheOverlayAndTheHotKeyTogglesPadMode) {
    std::vector<std::string> env = silentEnvironment(home.path().toStdString());
    env.push_back("PADLOOM_STANDIN_TOUCHPAD=1"); // Xvfb has no touchpad
    AppProcess app(server.display(), env);
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    const std::string window = firstWindow("^Padloom$");
    x("windowfocus --sync " + window);

    x("key c");
    ASSERT_TRUE(app.waitForLine("overlay on", 5)) << app.transcript();
    EXPECT_TRUE(app.waitForLine("controller mode on", 1)) << app.transcript();
    EXPECT_EQ(x("search --onlyvisible --name '^Padloom$'"), "") << "the main window is hidden";
    const std::string panel = x("search --sync --onlyvisible --name '^Padloom Overlay$'");
    ASSERT_FALSE(panel.empty());
    // 960 wide on a 1920-point screen: half of it; 960 / 1.6 + 50 tall.
    EXPECT_NE(x("getwindowgeometry " + panel).find("Geometry: 960x650"), std::string::npos);

    // The hot key is grabbed on the root window: it works whichever window has focus.
    x("key ctrl+alt+t");
    EXPECT_TRUE(app.waitForLine("pad mode on", 5)) << app.transcript();
    x("key ctrl+alt+t");
    EXPECT_TRUE(app.waitForLine("pad mode off", 5)) << app.transcript();
    EXPECT_TRUE(app.waitForLine(std::string("hot key ") + AppModel::kDefaultHotKeyLabel, 1))
        << "the grabbed key is named";

    // The command a desktop shortcut runs does the same from outside.
    const std::string toggle = "XDG_RUNTIME_DIR='" + home.path().toStdString() + "' " +
                               PADLOOM_BINARY + " --toggle-trackpad";
    EXPECT_EQ(std::system(toggle.c_str()), 0);
    EXPECT_TRUE(app.waitForLine("pad mode on", 5)) << app.transcript();
    EXPECT_EQ(std::system(toggle.c_str()), 0);
    EXPECT_TRUE(app.waitForLine("pad mode off", 5)) << app.transcript();

    x("windowfocus --sync " + panel);
    x("key c");
    ASSERT_TRUE(app.waitForLine("overlay off", 5)) << app.transcript();
    EXPECT_NE(x("search --onlyvisible --name '^Padloom$'").find(window), std::string::npos)
        << "the main window is back";
    EXPECT_EQ(x("search --onlyvisible --name '^Padloom Overlay$'"), "");
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

} // namespace
} // namespace padloom::test
