// The X11 desktop on a real X server: the active window and its process, and focus handed back.
#include "input/X11Desktop.h"
#include "XvfbServer.h"
#include "input/FocusReturn.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace padloom {
namespace {

/// Plays the window manager: owns the root's redirect, keeps _NET_ACTIVE_WINDOW, and
/// receives activation requests.
class FakeWindowManager {
  public:
    explicit FakeWindowManager(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        active_ = atom("_NET_ACTIVE_WINDOW");
        pid_ = atom("_NET_WM_PID");
    }
    ~FakeWindowManager() { xcb_disconnect(c_); }

    /// A top-level window whose _NET_WM_PID says `pid` (none when 0).
    std::uint32_t window(std::uint32_t pid) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (pid)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, pid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
        sync();
        return w;
    }
    void setActive(std::uint32_t w) {
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, active_, XCB_ATOM_WINDOW, 32, 1, &w);
        sync();
    }
    /// The next activation request within a second: the window, or 0.
    std::uint32_t nextActivation(std::uint32_t* source = nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                std::uint32_t w = 0;
                if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                    if (m->type == active_) {
                        w = m->window;
                        if (source) *source = m->data.data32[0];
                    }
                }
                std::free(e);
                if (w) return w;
            }
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&p, 1, 20);
        }
        return 0;
    }

  private:
    std::uint32_t atom(const char* name) {
        auto r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const std::uint32_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::uint32_t active_;
    std::uint32_t pid_;
};

class X11DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
        wm = std::make_unique<FakeWindowManager>(x.display());
        desktop = X11Desktop::connect(x.display().c_str());
        ASSERT_TRUE(desktop);
    }
    test::XvfbServer x;
    std::unique_ptr<FakeWindowManager> wm;
    std::unique_ptr<X11Desktop> desktop;
};

TEST_F(X11DesktopTest, ReadsTheActiveWindowAndItsProcess) {
    EXPECT_FALSE(desktop->activeWindow()); // no hint set yet
    const auto other = wm->window(4242);
    const auto anonymous = wm->window(0);
    wm->setActive(other);
    EXPECT_EQ(desktop->activeWindow(), other);
    EXPECT_EQ(desktop->processOf(other), 4242);
    EXPECT_FALSE(desktop->processOf(anonymous));
    wm->setActive(0); // None
    EXPECT_FALSE(desktop->activeWindow());
}

TEST_F(X11DesktopTest, FocusGoesBackToTheWindowThatWasInFront) {
    const auto other = wm->window(4242);
    const auto ours = wm->window(static_cast<std::uint32_t>(::getpid()));
    test::QueueExecutor executor;
    FocusReturn focus(*desktop, executor, ::getpid());
    wm->setActive(other);
    focus.remember(); // the hot key was pressed over the other program
    wm->setActive(ours);
    focus.remember(); // pressed again over this program: still the other one
    focus.padModeEnded(true);
    EXPECT_EQ(executor.drain(), 1);
    std::uint32_t source = 0;
    EXPECT_EQ(wm->nextActivation(&source), other);
    EXPECT_EQ(source, 2u); // on the user's behalf, so window managers honour it
}

TEST(X11DesktopNoDisplay, WithoutXThereIsNone) {
    EXPECT_FALSE(X11Desktop::connect(":4094"));
}

} // namespace
} // namespace padloom
