// How much of one core the running window costs, idle and with both decks playing through
// the private JACK server, at device pixel ratios 1 and 2 under a real window manager. The
// figures are printed, not judged: speed is no test verdict.
#include "app_xvfb/AppProcess.h"
#include "support/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <thread>

namespace padloom::test {
namespace {

constexpr double kSettleSeconds = 1.5;
constexpr double kMeasureSeconds = 8;

struct Load {
    double app = 0, mainThread = 0, server = 0; // percent of one core
};

Load measure(pid_t app, pid_t server) {
    const double a0 = cpuSeconds(app), m0 = cpuSeconds(app, app), s0 = cpuSeconds(server);
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
    const auto percent = [](double from, double to) { return 100 * (to - from) / kMeasureSeconds; };
    return {percent(a0, cpuSeconds(app)), percent(m0, cpuSeconds(app, app)),
            percent(s0, cpuSeconds(server))};
}

TEST(WindowLoadTest, IdleAndPlayingWindowCostAtScales1And2) {
    // Room for the default window at twice the size.
    PrivateDesktop desktop("3200x2000x24");
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    XvfbServer& server = desktop.server();

    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        std::vector<std::string> environment = desktop.jackEnvironment();
        environment.push_back(std::string("QT_SCALE_FACTOR=") + scale);
        AppProcess app(server.display(), environment);
        ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
        ASSERT_TRUE(app.waitForLine("deck 2 loaded", kStartGuardSeconds)) << app.transcript();
        const std::string display = "DISPLAY=" + server.display() + " xdotool ";
        const std::string window =
            shellOutput(display + "search --sync --onlyvisible --name '^Padloom$' 2>/dev/null");
        ASSERT_FALSE(window.empty());
        const std::string first = window.substr(0, window.find('\n'));
        shellOutput(display + "windowactivate --sync " + first + " 2>/dev/null");
        shellOutput(display + "windowfocus --sync " + first);

        std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
        const Load idle = measure(app.pid(), server.pid());
        shellOutput(display + "key s l");
        ASSERT_TRUE(app.waitForLine("deck 1 playing", 5)) << app.transcript();
        ASSERT_TRUE(app.waitForLine("deck 2 playing", 5)) << app.transcript();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
        const Load playing = measure(app.pid(), server.pid());

        // The rest of the process is mostly the JACK clients' threads (the audio output and,
        // forced here, the MIDI port), woken every server cycle whatever the window does.
        std::printf("Window CPU load at scale %s (1472 x 900 points under Xvfb with a window "
                    "manager, %% of one core): idle %.1f %%, both decks playing %.1f %%; main "
                    "thread %.1f %% and %.1f %%, other threads %.1f %% and %.1f %%, X server "
                    "%.1f %% and %.1f %%\n",
                    scale, idle.app, playing.app, idle.mainThread, playing.mainThread,
                    idle.app - idle.mainThread, playing.app - playing.mainThread, idle.server,
                    playing.server);
        std::fflush(stdout);
        ::kill(app.pid(), SIGTERM);
        EXPECT_EQ(app.waitForExit(10), 0);
    }
}

} // namespace
} // namespace padloom::test
