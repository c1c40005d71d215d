// The headphone cue button pressed with the real pointer: the program in a window on a private
// X server, clicks sent through XTest (xdotool) at the button the layout places, the switch
// read back from the program's state trace.
#include "app_xvfb/AppProcess.h"
#include "core/Layout.h"
#include "input_xvfb/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace padloom::test {
namespace {

// The window opens at 1472 × 900; its menu bar takes the top of it, the surface's view the
// rest. The bar's height depends on the style's font; the button is 35 points tall, so its
// middle is found for any bar between 17 and 31 points.
constexpr double kWindowWidth = 1472, kWindowHeight = 900, kMenuBar = 24;

class HeadphoneButtonWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(home.isValid());
        ::chmod(home.path().toLocal8Bit().constData(), 0700);
    }
    std::string x(const std::string& args) const { return xdotool(server.display(), args); }
    XvfbServer server{"1920x1200x24"};
    QTemporaryDir home;
};

TEST_F(HeadphoneButtonWindowTest, ClicksFlipEachDecksHeadphoneCue) {
    const std::string dir = home.path().toStdString();
    std::vector<std::string> env = silentEnvironment(dir);
    env.push_back("XDG_DATA_HOME=" + dir + "/data");
    AppProcess app(server.display(), env);
    ASSERT_TRUE(app.waitForLine("deck 2 loaded", kStartGuardSeconds)) << app.transcript();
    const std::string all = x("search --sync --name '^Padloom$'");
    const std::string window = all.substr(0, all.find('\n'));
    ASSERT_FALSE(window.empty());
    ASSERT_NE(x("getwindowgeometry " + window).find("Geometry: 1472x900"), std::string::npos);

    const Layout layout({kWindowWidth, kWindowHeight - kMenuBar}, 1.6, false, true);
    const auto click = [&](int d) {
        const Rect& b = layout.decks[static_cast<std::size_t>(d)].phonesRect;
        x("mousemove --window " + window + " " + std::to_string(std::lround(b.midX())) + " " +
          std::to_string(std::lround(b.midY() + kMenuBar)) + " click 1");
    };
    click(1);
    EXPECT_TRUE(app.waitForLatest("deck 2 headphones", "deck 2 headphones on", 5)) << app.transcript();
    click(0);
    EXPECT_TRUE(app.waitForLatest("deck 1 headphones", "deck 1 headphones on", 5)) << app.transcript();
    click(1);
    EXPECT_TRUE(app.waitForLatest("deck 2 headphones", "deck 2 headphones off", 5)) << app.transcript();
    EXPECT_TRUE(app.waitForLatest("deck 1 headphones", "deck 1 headphones on", 1)) << "deck 1 stays cued";

    x("key ctrl+q");
    EXPECT_EQ(app.waitForExit(10), 0);
}

} // namespace
} // namespace padloom::test
