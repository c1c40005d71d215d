// The global hot key on a real X server: Ctrl+Alt+T posts its action; others and held grabs do not.
#include "input/HotKey.h"
#include "XvfbServer.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>

namespace padloom {
namespace {

class HotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(x.display().empty()) << "Xvfb did not start"; }

    std::unique_ptr<HotKey> registerT(std::function<void()> action) {
        return HotKey::registerKey(HotKey::kKeysymT, HotKey::kControl | HotKey::kAlt, executor,
                                   std::move(action), x.display().c_str(), false);
    }
    /// Handles what the server delivers until `posts` actions in all have been posted. The
    /// deadline only guards against a hang; a busy machine may take seconds.
    void pump(HotKey& key, int posts) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (executor.posts() < posts && std::chrono::steady_clock::now() < until) {
            pollfd p{key.fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) == 1) key.dispatch();
        }
        ASSERT_GE(executor.posts(), posts) << "the hot key never arrived";
    }

    test::XvfbServer x;
    test::QueueExecutor executor;
};

TEST_F(HotKeyTest, ControlAltTPostsTheActionWithoutRunningIt) {
    int fired = 0;
    auto key = registerT([&] { ++fired; });
    ASSERT_TRUE(key);
    ASSERT_TRUE(x.xdotool("key ctrl+alt+t"));
    pump(*key, 1);
    EXPECT_EQ(fired, 0); // the handler only schedules
    EXPECT_EQ(executor.drain(), 1);
    EXPECT_EQ(fired, 1);
    ASSERT_TRUE(x.xdotool("key ctrl+alt+t"));
    pump(*key, 2);
    executor.drain();
    EXPECT_EQ(fired, 2);
}

TEST_F(HotKeyTest, OtherCombinationsDoNothingAndLocksDoNotMatter) {
    int fired = 0;
    auto key = registerT([&] { ++fired; });
    ASSERT_TRUE(key);
    // Each other combination is followed by the hot key itself: the server delivers in order,
    // so once the hot key's action is posted, anything the other one caused is posted too.
    int posts = 0;
    for (const char* other :
         {"key t", "key ctrl+t", "key alt+t", "key ctrl+alt+y", "key ctrl+alt+shift+t"}) {
        ASSERT_TRUE(x.xdotool(other));
        ASSERT_TRUE(x.xdotool("key ctrl+alt+t"));
        pump(*key, ++posts);
        EXPECT_EQ(executor.drain(), 1) << other;
    }
    ASSERT_TRUE(x.xdotool("key Caps_Lock"));
    ASSERT_TRUE(x.xdotool("key ctrl+alt+t"));
    ASSERT_TRUE(x.xdotool("key Caps_Lock"));
    pump(*key, ++posts);
    EXPECT_EQ(executor.drain(), 1);
    EXPECT_EQ(fired, posts);
}

TEST_F(HotKeyTest, ACombinationAnotherProgramHoldsIsQuietlyNotRegistered) {
    auto first = registerT([] {});
    ASSERT_TRUE(first);
    EXPECT_FALSE(registerT([] {}));
    first.reset(); // released with the program's connection
    EXPECT_TRUE(registerT([] {}));
}

TEST_F(HotKeyTest, DestroyingTheKeyReleasesItsGrab) {
    int fired = 0;
    {
        auto key = registerT([&] { ++fired; });
        ASSERT_TRUE(key);
    }
    auto again = registerT([&] { fired += 10; });
    ASSERT_TRUE(again);
    ASSERT_TRUE(x.xdotool("key ctrl+alt+t"));
    pump(*again, 1);
    executor.drain();
    EXPECT_EQ(fired, 10);
}

TEST(HotKeySession, OnlyX11SessionsHaveAGlobalHotKey) {
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        const char* display;
        bool supported;
    };
    const Case cases[] = {
        {"x11", nullptr, ":0", true},        {nullptr, nullptr, ":1", true},
        {"wayland", nullptr, ":0", false}, // XWayland would see X windows only
        {nullptr, "wayland-0", ":0", false}, {"x11", "", ":0", true},
        {"x11", nullptr, nullptr, false}, // no X at all
        {"tty", nullptr, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HotKey::supported(c.sessionType, c.waylandDisplay, c.display), c.supported)
            << (c.sessionType ? c.sessionType : "-") << " "
            << (c.waylandDisplay ? c.waylandDisplay : "-") << " " << (c.display ? c.display : "-");
    }
}

TEST(HotKeySession, WithoutAReachableDisplayThereIsQuietlyNone) {
    test::QueueExecutor executor;
    EXPECT_FALSE(HotKey::registerKey(
        HotKey::kKeysymT, HotKey::kControl | HotKey::kAlt, executor, [] {}, ":4093", false));
}

} // namespace
} // namespace padloom
