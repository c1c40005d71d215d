#pragma once

#include "input/DeviceDirectory.h"
#include "input/MultiTouchDecoder.h"
#include "input/PadDevice.h"
#include "input/TouchpadActuator.h"
#include "input/TouchpadFinder.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

struct libevdev;

namespace padloom {

/// The trackpad read through libevdev. It picks the touchpad the user chose, else the first
/// that sysfs and udev describe as a touchpad, internal ones before external ones and
/// tablets' finger nodes last (nothing else is ever opened), sets its timestamps to CLOCK_MONOTONIC and
/// grabs it with EVIOCGRAB, so the system pointer stops following it. The kernel drops a grab
/// when the descriptor closes, and the descriptor closes when the process ends for any
/// reason (a crash or SIGKILL included): the pointer is never left frozen. A touchpad with a
/// haptic actuator is opened for writing as well, and its effects are in place while it is
/// held.
/// main thread only
class EvdevTouchpad : public PadDevice {
  public:
    /// Opens a device node like open(2) does; replaced by tests.
    using Opener = std::function<int(const char* path, int flags)>;
    /// Where to look and how to open.
    struct Options {
        std::filesystem::path sysClassInput = "/sys/class/input";
        std::filesystem::path devInput = "/dev/input";
        Opener open; ///< open(2) when empty
        const DeviceDirectory* directory = nullptr; ///< udev's knowledge; may be null
        /// Where the one line goes that says why a pad refused haptics; the system log
        /// when empty.
        std::function<void(const std::string&)> log = {};
    };

    EvdevTouchpad();
    explicit EvdevTouchpad(Options options);
    ~EvdevTouchpad() override;
    EvdevTouchpad(const EvdevTouchpad&) = delete;
    EvdevTouchpad& operator=(const EvdevTouchpad&) = delete;

    PadAccess acquire() override;
    void release() override;
    int fd() const override { return fd_; }
    bool read(const std::function<void(const PadFrame&)>& sink) override;
    PadHaptics haptics() const override { return actuator_.state(); }
    bool playHaptic(HapticPattern pattern) override { return actuator_.play(pattern); }

    /// The kernel's name of the held device; empty while none is held.
    const std::string& name() const { return name_; }
    /// The held device's sysfs name ("event5"); empty while none is held.
    const std::string& sysname() const { return sysname_; }
    /// The touchpads there are now, in the order they are tried.
    std::vector<TouchpadFinder::Candidate> candidates() const;
    /// Tries the touchpad of this name first from now on; empty: the usual order.
    void setPreferred(std::string name) { preferred_ = std::move(name); }
    const std::string& preferred() const { return preferred_; }

  private:
    /// Opens and grabs one candidate; the access it got.
    PadAccess take(const TouchpadFinder::Candidate& candidate);
    /// Puts the haptic effects of the pad just taken in place.
    void startActuator(const TouchpadFinder::Candidate& candidate, bool writable);
    void close();

    Options options_;
    int fd_ = -1;
    libevdev* dev_ = nullptr;
    std::optional<MultiTouchDecoder> decoder_;
    TouchpadActuator actuator_;
    std::set<std::string> refusalsTold_; ///< pads whose refusal of haptics was logged
    std::string name_;
    std::string sysname_;
    std::string preferred_;
};

} // namespace padloom
