// The window on screens of several sizes and scale factors, under a real window manager: it
// opens whole on the screen, at its preferred size where there is room, and comes back where
// the user left it.
#include "app_xvfb/AppProcess.h"
#include "app_xvfb/WindowManager.h"
#include "input_xvfb/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace padloom::test {
namespace {

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

class WindowFitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        ::chmod(home.path().toLocal8Bit().constData(), 0700);
    }
    /// A private X server of `screen` ("WxHxD") with Openbox managing it.
    void startServer(const std::string& screen) {
        wm.reset();
        server = std::make_unique<XvfbServer>(screen.c_str());
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        wm = std::make_unique<WindowManager>(server->display(),
                                             home.filePath("wm-ready").toStdString());
        ASSERT_TRUE(wm->running()) << "the window manager did not start";
    }
    std::string x(const std::string& args) const { return xdotool(server->display(), args); }
    std::string mainWindow() const {
        const std::string all = x("search --sync --onlyvisible --name '^Padloom$'");
        return all.substr(0, all.find('\n'));
    }
    /// The client area of `window` in device pixels, as the X server has it.
    Geometry geometry(const std::string& window) const {
        Geometry g;
        const std::string text = x("getwindowgeometry " + window);
        const auto position = text.find("Position: ");
        const auto size = text.find("Geometry: ");
        if (position != std::string::npos)
            std::sscanf(text.c_str() + position, "Position: %d,%d", &g.x, &g.y);
        if (size != std::string::npos)
            std::sscanf(text.c_str() + size, "Geometry: %dx%d", &g.width, &g.height);
        return g;
    }
    /// Waits until the window manager has placed the window where it stays: two looks in a
    /// row agree (the window is framed and moved once after it maps).
    Geometry settled(const std::string& window, double seconds) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        Geometry last = geometry(window);
        while (std::chrono::steady_clock::now() < deadline) {
            x("sync"); // a round trip to the server, not a pause
            const Geometry now = geometry(window);
            if (now.x == last.x && now.y == last.y && now.width == last.width &&
                now.height == last.height && now.width > 0)
                return now;
            last = now;
        }
        return last;
    }

    QTemporaryDir home;
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<WindowManager> wm;
};

TEST_F(WindowFitTest, OpensWholeOnEveryScreenAndScale) {
    struct Case {
        const char* screen;
        int width, height; // device pixels
        const char* scale;
        int expectedWidth, expectedHeight; // device pixels; 0: only that it fits
    };
    const Case cases[] = {
        {"1366x768x24", 1366, 768, "1", 0, 0},        {"1366x768x24", 1366, 768, "2", 0, 0},
        {"1920x1200x24", 1920, 1200, "1", 1472, 900}, {"1920x1200x24", 1920, 1200, "2", 0, 0},
        {"2880x1800x24", 2880, 1800, "1", 1472, 900}, {"2880x1800x24", 2880, 1800, "2", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.screen) + " at scale " + c.scale);
        startServer(c.screen);
        std::vector<std::string> env = silentEnvironment(home.path().toStdString());
        env.push_back(std::string("QT_SCALE_FACTOR=") + c.scale);
        AppProcess app(server->display(), env);
        ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
        const Geometry g = settled(mainWindow(), 30);
        SCOPED_TRACE("window at " + std::to_string(g.x) + "," + std::to_string(g.y) + " size " +
                     std::to_string(g.width) + "x" + std::to_string(g.height));
        EXPECT_GE(g.x, 0);
        EXPECT_GE(g.y, 0);
        EXPECT_LE(g.x + g.width, c.width) << "the right side is off the screen";
        EXPECT_LE(g.y + g.height, c.height) << "the transport and footer are off the screen";
        if (c.expectedWidth) {
            EXPECT_EQ(g.width, c.expectedWidth) << "room for the preferred size";
            EXPECT_EQ(g.height, c.expectedHeight);
        } else {
            // The largest that fits: only the frame's room is left over.
            EXPECT_GE(g.width, c.width - 40);
            EXPECT_GE(g.height, c.height - 120);
        }
        ::kill(app.pid(), SIGTERM);
        EXPECT_EQ(app.waitForExit(10), 0);
    }
}

TEST_F(WindowFitTest, ComesBackAtTheSizeAndPlaceTheUserLeftIt) {
    startServer("1920x1200x24");
    const std::vector<std::string> env = silentEnvironment(home.path().toStdString());
    Geometry left;
    {
        AppProcess app(server->display(), env);
        ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
        const std::string window = mainWindow();
        settled(window, 30);
        x("windowsize --sync " + window + " 1300 820");
        x("windowmove --sync " + window + " 200 150");
        left = settled(window, 30);
        ASSERT_EQ(left.width, 1300);
        x("windowfocus --sync " + window);
        x("key ctrl+q");
        ASSERT_EQ(app.waitForExit(10), 0);
    }
    AppProcess again(server->display(), env);
    ASSERT_TRUE(again.waitForLine("deck 1 loaded", kStartGuardSeconds)) << again.transcript();
    const Geometry back = settled(mainWindow(), 30);
    EXPECT_EQ(back.width, left.width);
    EXPECT_EQ(back.height, left.height);
    EXPECT_EQ(back.x, left.x);
    EXPECT_EQ(back.y, left.y);
    ::kill(again.pid(), SIGTERM);
    EXPECT_EQ(again.waitForExit(10), 0);
}

} // namespace
} // namespace padloom::test
