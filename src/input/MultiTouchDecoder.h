#pragma once

#include "input/PadFrame.h"

#include <linux/input.h>

#include <cstdint>
#include <span>
#include <vector>

namespace padloom {

/// Turns the multi-touch events of a touchpad (protocol B: slots and tracking ids) into
/// frames of contacts with stable identities. Pure: it is fed `input_event` records as the
/// device layer reads them (through libevdev, which replaces a kernel buffer overrun with
/// the events that bring the state up to date), so tests feed recorded streams.
///
/// Beyond the slots it follows what real pads do: hovering contacts and palms are told
/// apart from fingers; a pad with more fingers on it than it has slots keeps the contacts
/// it was following (the kernel may hand their slots to the extra fingers, which are then
/// ignored until they lift); a semi-multi-touch pad, whose second slot only bounds the
/// fingers, follows one finger.
/// main thread only
class MultiTouchDecoder {
  public:
    /// The range and resolution of one axis, as the device reports them.
    struct Axis {
        int minimum = 0;
        int maximum = 0;
        int resolution = 0; ///< units per millimetre; 0 when the device does not say
        bool present() const { return maximum > minimum; }
    };
    /// The geometry and abilities of a pad.
    struct Axes {
        Axis x;
        Axis y;
        int slots = 0;     ///< number of multi-touch slots
        Axis pressure;     ///< ABS_MT_PRESSURE; absent when the pad has none
        Axis touchMajor;   ///< ABS_MT_TOUCH_MAJOR, in position units; absent when none
        bool distance = false; ///< reports ABS_MT_DISTANCE: contacts can hover
        bool semiMT = false;   ///< INPUT_PROP_SEMI_MT: the slots bound the fingers
        double widthMm = 0;    ///< the pad's size from elsewhere (udev), used when the
        double heightMm = 0;   ///< position axes give no resolution; 0 when unknown
    };
    /// A slot's state read from the device when it is opened.
    struct SlotState {
        int trackingId = -1; ///< -1: empty
        int x = 0;
        int y = 0;
        int toolType = 0;
        int pressure = 0;
        int touchMajor = 0;
        int distance = 0;
    };

    /// A decoder for a pad with these axes.
    explicit MultiTouchDecoder(const Axes& axes);

    /// Takes over the slots already touching when the device is opened; such fingers are
    /// known (they move and lift) but never reported as landing.
    void seed(const std::vector<SlotState>& slots, int currentSlot);
    /// Feeds events; every SYN_REPORT completes one frame, appended to `out`.
    void feed(std::span<const input_event> events, std::vector<PadFrame>& out);
    /// Ends every contact as cancelled at `time` (the device went away); empty when none.
    PadFrame cancelAll(double time);

    /// The pad's size in points; zero when it is not known.
    double deviceWidth() const { return width_; }
    double deviceHeight() const { return height_; }
    /// How many fingers the pad follows at once.
    int trackedFingers() const { return axes_.semiMT ? 1 : static_cast<int>(slots_.size()); }
    /// Contacts currently down, fingers or not.
    std::size_t liveCount() const;

    /// A contact pressing harder than this share of the pressure range is a palm. Pads
    /// differ: libinput's palm thresholds sit between half the range (its default) and
    /// three quarters (the Magic Trackpad 2); the upper end keeps a firm fingertip a finger.
    static constexpr double kPalmPressureShare = 0.75;
    /// A contact wider than this is a palm (a fingertip is 8 to 15 mm across, a flat thumb
    /// about 20).
    static constexpr double kPalmWidthMm = 25;
    /// Wider than this share of the touch-size range is a palm too (libinput's palm size for
    /// the Magic Trackpad 2 is 0.88 of its range).
    static constexpr double kPalmMajorShare = 0.85;
    /// A contact set aside while the pad had too many fingers is taken up again by a finger
    /// this close to where it was (share of the pad's width)…
    static constexpr double kRejoinDistance = 0.06;
    /// …within this many seconds of the pad coming back within its limit; else it ends.
    static constexpr double kRejoinWindow = 0.15;

  private:
    struct Slot {
        int trackingId = -1;
        int x = 0;
        int y = 0;
        int toolType = 0; // kept across tracking ids: the kernel drops a repeated value
        int pressure = 0;
        int touchMajor = 0;
        int distance = 0;
        std::int64_t contact = 0; ///< our identity; 0 while no reported contact
        PadTool tool = PadTool::finger;
        bool began = false;     ///< landed since the last frame
        bool untracked = false; ///< follows a finger that is ignored until it lifts
        int reportedX = 0;      ///< position in the last frame that reported it
        int reportedY = 0;
    };
    /// A contact whose finger the pad stopped following while it had too many fingers.
    struct SetAside {
        std::int64_t contact = 0;
        int x = 0;
        int y = 0;
        double since = -1; ///< when the pad came back within its limit; -1: not yet
    };
    /// A contact that left its slot during the frame being read.
    struct Leaving {
        Slot slot; ///< the slot as it was when the contact left
        bool lifted = false;
    };

    void setTrackingId(std::size_t index, int value);
    PadContact contactOf(std::int64_t id, int x, int y, PadTool tool, PadPhase phase) const;
    void endContact(const Slot& slot, PadPhase phase);
    PadTool toolOf(const Slot& slot) const;
    int fingersOnPad() const;
    bool rejoin(SetAside& aside);
    PadFrame takePending(double time);
    void completeFrame(double time, std::vector<PadFrame>& out);

    Axes axes_;
    double width_ = 0;
    double height_ = 0;
    double aspect_ = 0;
    std::vector<Slot> slots_;
    int current_ = 0; ///< slot addressed by the following events; -1: ignored
    std::int64_t nextId_ = 1;
    unsigned toolKeys_ = 0; ///< BTN_TOOL_FINGER … BTN_TOOL_QUINTTAP held, bit 0 = one finger
    std::vector<Leaving> leaving_;
    std::vector<SetAside> setAside_;
    std::vector<PadContact> pending_; ///< contacts ended since the last frame
};

} // namespace padloom
