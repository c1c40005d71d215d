// The real window in controller mode while DJ software floods its input: 10,000 messages a
// second for 10 s through the private JACK server. The window must keep showing what comes
// in (a PLAY light switched ten times a second shows during the flood, and a last change
// after it); how late the light follows and what the main thread costs are printed, not
// judged: speed is no test verdict (the quiet measurement below only waits out its span).
#include "app_xvfb/AppProcess.h"
#include "support/JackMidiWriter.h"
#include "support/PrivateDesktop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace padloom::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFloodSeconds = 10;
constexpr int kMessagesPerMillisecond = 10;
constexpr int kToggleMillis = 100;

TEST(FeedbackFloodTest, TheWindowKeepsShowingFeedbackThroughAFlood) {
    PrivateDesktop desktop("1920x1200x24");
    ASSERT_TRUE(desktop.ready()) << desktop.failure();
    XvfbServer& server = desktop.server();
    AppProcess app(server.display(), desktop.jackEnvironment());
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    const std::string xdotool = "DISPLAY=" + server.display() + " xdotool ";
    const std::string windows = shellOutput(xdotool + "search --sync --onlyvisible --name '^Padloom$' 2>/dev/null");
    ASSERT_FALSE(windows.empty());
    const std::string window = windows.substr(0, windows.find('\n'));
    shellOutput(xdotool + "windowactivate --sync " + window + " 2>/dev/null");
    shellOutput(xdotool + "windowfocus --sync " + window);
    shellOutput(xdotool + "key c");
    ASSERT_TRUE(app.waitForLine("controller mode on", 10)) << app.transcript();

    JackMidiWriter mixxx("Mixxx");
    ASSERT_TRUE(mixxx.ok()) << "no JACK server";
    ASSERT_TRUE(mixxx.connectTo("Padloom:Padloom in")) << app.transcript();
    const auto answered = Clock::now();
    ASSERT_TRUE(mixxx.send({0x90, 11, 127}));
    ASSERT_TRUE(app.waitForLine("remote deck 1 playing", 30)) << app.transcript();
    const double firstMillis = std::chrono::duration<double, std::milli>(Clock::now() - answered).count();

    // The sender keeps its pace on its own thread; deck 2's PLAY light switches every 100 ms.
    constexpr int kToggles = static_cast<int>(kFloodSeconds * 1000 / kToggleMillis);
    std::vector<Clock::time_point> toggledAt(kToggles);
    std::atomic<int> toggles{0};
    std::atomic<bool> done{false};
    std::atomic<long> sent{0}, refused{0};
    const double cpu0 = cpuSeconds(app.pid(), app.pid());
    const auto start = Clock::now();
    std::thread sender([&] {
        for (int ms = 0; ms < kFloodSeconds * 1000; ++ms) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
            int n = 0;
            if (ms % kToggleMillis == 0) {
                const int k = toggles.load(std::memory_order_relaxed);
                toggledAt[static_cast<std::size_t>(k)] = Clock::now();
                toggles.store(k + 1, std::memory_order_release);
                mixxx.send({0x91, 11, static_cast<std::uint8_t>(k % 2 ? 0 : 127)});
                ++n;
            }
            for (; n < kMessagesPerMillisecond; n += 2) {
                const auto v = static_cast<std::uint8_t>((ms + n) & 0x7F);
                const bool ok = mixxx.send({0xB0, 23, v}) && mixxx.send({0xB0, 55, v});
                (ok ? sent : refused) += 2;
            }
        }
        done = true;
    });

    // Each change of deck 2's light that shows, matched to the switch that asked for it.
    std::vector<double> lagMillis;
    while (!done) {
        const std::string line = app.waitForPrefix("remote deck 2 p", 0.2);
        if (line.empty()) continue;
        const auto seen = Clock::now();
        const bool playing = line == "remote deck 2 playing";
        const int k = toggles.load(std::memory_order_acquire);
        for (int j = k - 1; j >= 0; --j) {
            if ((j % 2 == 0) == playing) {
                lagMillis.push_back(std::chrono::duration<double, std::milli>(seen - toggledAt[static_cast<std::size_t>(j)]).count());
                break;
            }
        }
    }
    sender.join();
    const double floodCpu = 100 * (cpuSeconds(app.pid(), app.pid()) - cpu0) /
                            std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(refused, 0) << "the test's own sender fell behind";
    EXPECT_GE(lagMillis.size(), 2u) << "the window showed nothing during the flood:\n" << app.transcript();

    // After the flood, a last change still shows.
    ASSERT_TRUE(mixxx.send({0x90, 88, 127}));
    EXPECT_TRUE(app.waitForLine("remote deck 1 sync on", 30)) << app.transcript();

    // What the window costs once the software has answered and then falls quiet: it keeps
    // its full frame pace, to show the next change at once.
    constexpr double kQuietSeconds = 3;
    const double quiet0 = cpuSeconds(app.pid(), app.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(kQuietSeconds));
    const double quietCpu = 100 * (cpuSeconds(app.pid(), app.pid()) - quiet0) / kQuietSeconds;

    std::sort(lagMillis.begin(), lagMillis.end());
    const auto at = [&](double q) {
        return lagMillis.empty() ? 0.0 : lagMillis[static_cast<std::size_t>(q * static_cast<double>(lagMillis.size() - 1))];
    };
    std::printf("Feedback flood (%ld messages in %.0f s through JACK into the real window): first "
                "answer shown after %.1f ms; %zu of %d PLAY light switches shown during the flood, "
                "%.1f ms after the switch at the median, %.1f ms at the 90th percentile, %.1f ms at "
                "most; main thread %.1f %% of one core, and %.1f %% once the answers stop\n",
                sent.load(), kFloodSeconds, firstMillis, lagMillis.size(), kToggles, at(0.5), at(0.9),
                at(1.0), floodCpu, quietCpu);
    std::fflush(stdout);
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
}

} // namespace
} // namespace padloom::test
