#pragma once

#include "input/PadDevice.h"
#include "input/PadFrame.h"
#include "input/PadHost.h"
#include "input/PadRouter.h"

#include <functional>
#include <memory>
#include <set>
#include <string>

namespace padloom {

class AppModel;

/// Pad mode: the state in which the trackpad is the controller. Entering takes the touchpad
/// exclusively (the system pointer stops following it), parks and hides the pointer and
/// starts a touch-log recording; while it lasts, every trackpad frame becomes touch-router
/// calls on the surface; leaving ends every touch, gives the touchpad and the pointer back
/// and flushes the log. The touchpad grab and the pointer are per process on Linux, so the
/// application keeps one controller and points it at the window in front (`setHost`).
/// main thread only
class PadModeController {
  public:
    /// Explanations shown when pad mode cannot take the touchpad.
    static constexpr const char* kNotReadableText =
        "Trackpad not readable: allow access with scripts/install-touchpad-access.sh (see the "
        "README)";
    static constexpr const char* kNoTouchpadText = "No trackpad found";
    static constexpr const char* kBusyText = "Trackpad held by another program";

    /// A controller over these collaborators, which must outlive it; `uptime` gives
    /// CLOCK_MONOTONIC seconds when empty.
    PadModeController(AppModel& model, PadDevice& device, PadHost& host, PadRouter& router,
                      std::function<double()> uptime = {});
    ~PadModeController();
    PadModeController(const PadModeController&) = delete;
    PadModeController& operator=(const PadModeController&) = delete;

    /// Enters or leaves pad mode. Entering twice does it once; leaving when not in pad mode
    /// only makes sure the touchpad and the pointer are given back.
    void setPadMode(bool on);
    /// Works for another window from now on (the one that became key); leaves pad mode
    /// first when it was on for the previous one.
    void setHost(PadHost& host);
    /// The window lost focus or the application is quitting: leave pad mode.
    void focusLost() { setPadMode(false); }
    /// Turns one trackpad frame into router calls and log lines (ignored outside pad mode).
    void handleFrame(const PadFrame& frame);
    /// The device descriptor is readable: reads and handles its frames; leaves pad mode
    /// when the device went away.
    void deviceReadable();
    /// Touchpads came or went: a reason told before (no touchpad, not readable) may no
    /// longer hold, so it is told again when it comes up.
    void touchpadsChanged() { explained_.clear(); }
    /// Starts a touch-log recording with the surface header at the current uptime.
    void startLog();
    /// Where the keyboard's shift, read from the host with each frame, is kept (the window's
    /// own state). Set once, by the owner of that state.
    void setShiftSink(std::function<void(bool held)> sink) { shiftSink_ = std::move(sink); }

    /// Whether this controller has hidden the pointer and owes one show.
    bool cursorHidden() const { return cursorHidden_; }
    /// Whether this controller holds the touchpad.
    bool holdsDevice() const { return holdsDevice_; }

    /// The pad aspect for a device size in points: width ÷ height limited to 1.25…1.9;
    /// nothing when either side is 10 points or less (size unknown).
    static std::optional<double> aspectFor(double width, double height);
    /// The pad aspect from the ratio of the axis ranges, for pads whose size is unknown:
    /// limited like `aspectFor`; 0 when there is no ratio.
    static double aspectOfRanges(double ratio);
    /// The log tag of a contact: its identity's hash modulo 1000.
    static long long tagOf(std::int64_t id);

    static constexpr double kMinAspect = 1.25;
    static constexpr double kMaxAspect = 1.9;
    static constexpr double kAspectTolerance = 0.01; ///< smaller changes keep the layout
    static constexpr double kMinDeviceSide = 10;     ///< points; smaller means unknown

  private:
    void releaseDevice();
    void showCursor();
    void explainOnce(PadAccess why);
    bool logRoom() const;
    std::string timeStamp(double t) const;

    AppModel& model_;
    PadDevice& device_;
    PadHost* host_;
    PadRouter& router_;
    std::function<double()> uptime_;
    std::function<void(bool)> shiftSink_;
    bool cursorHidden_ = false;
    bool holdsDevice_ = false;
    std::set<PadAccess> explained_;
    std::shared_ptr<PadModeController*> self_; ///< lets the model's hook outlive this safely
};

} // namespace padloom
