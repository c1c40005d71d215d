#pragma once
// A private desktop for one test of the real window: its own Xvfb server, a home folder of
// its own (mode 0700, as a runtime folder must be) and Openbox managing the screen, all gone
// when the test ends.

#include "app_xvfb/WindowManager.h"
#include "input_xvfb/XvfbServer.h"
#include "support/PrivateLibrary.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace padloom::test {

class PrivateDesktop {
  public:
    /// Makes the home folder, starts Xvfb with one screen of `screen` (width x height x depth)
    /// and then the window manager; `failure()` says which part did not come up.
    explicit PrivateDesktop(const char* screen) : home_(makeHome()), server_(screen) {
        if (home_.empty()) {
            failure_ = "no private home folder";
        } else if (server_.display().empty()) {
            failure_ = "Xvfb did not start";
        } else {
            wm_ = std::make_unique<WindowManager>(server_.display(), home_ + "/wm-ready");
            if (!wm_->running()) failure_ = "the window manager did not start";
        }
    }
    ~PrivateDesktop() {
        wm_.reset();
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
    }
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    /// Whether the server, the home folder and the window manager all came up.
    bool ready() const { return failure_.empty(); }
    /// What did not come up, for the failure message; empty when ready.
    const std::string& failure() const { return failure_; }
    /// The X server, which a test may also stop.
    XvfbServer& server() { return server_; }
    /// ":N" of the server.
    const std::string& display() const { return server_.display(); }
    /// The private home folder.
    const std::string& home() const { return home_; }
    /// The program's settings, state and runtime folders inside the home folder, with audio
    /// and MIDI through the JACK server the environment names (the private test server).
    std::vector<std::string> jackEnvironment() const {
        std::vector<std::string> env{"PADLOOM_AUDIO_API=jack", "PADLOOM_MIDI_API=jack",
                                     "XDG_CONFIG_HOME=" + home_ + "/config", "XDG_STATE_HOME=" + home_ + "/state",
                                     "XDG_RUNTIME_DIR=" + home_};
        for (std::string& setting : privateLibraryEnvironment(home_)) env.push_back(std::move(setting));
        return env;
    }

  private:
    static std::string makeHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/padloom-desktop-XXXXXX";
        return ::mkdtemp(pattern.data()) ? pattern : std::string(); // mkdtemp makes it 0700
    }

    std::string home_;
    XvfbServer server_;
    std::unique_ptr<WindowManager> wm_;
    std::string failure_;
};

} // namespace padloom::test
