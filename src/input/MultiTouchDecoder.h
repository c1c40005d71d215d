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
/// main thread only
class MultiTouchDecoder {
  public:
    /// The range and resolution of one position axis, as the device reports them.
    struct Axis {
        int minimum = 0;
        int maximum = 0;
        int resolution = 0; ///< units per millimetre; 0 when the device does not say
    };
    /// The geometry of a pad.
    struct Axes {
        Axis x;
        Axis y;
        int slots = 0; ///< number of multi-touch slots
    };
    /// A slot's state read from the device when it is opened.
    struct SlotState {
        int trackingId = -1; ///< -1: empty
        int x = 0;
        int y = 0;
        int toolType = 0;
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

    /// The pad's size in points; zero when an axis has no resolution.
    double deviceWidth() const { return width_; }
    double deviceHeight() const { return height_; }
    /// Contacts currently down.
    std::size_t liveCount() const;

  private:
    /// A frame at `time` holding the contacts that ended before it was complete.
    PadFrame takePending(double time);
    struct Slot {
        int trackingId = -1;
        int x = 0;
        int y = 0;
        int toolType = 0;
        std::int64_t contact = 0; ///< our identity; 0 while the slot is empty
        bool began = false;       ///< landed since the last frame
        int reportedX = 0;        ///< position in the last frame that reported it
        int reportedY = 0;
    };

    void setTrackingId(Slot& slot, int value);
    void endContact(Slot& slot, PadPhase phase);
    PadContact contactOf(const Slot& slot, PadPhase phase) const;
    void completeFrame(double time, std::vector<PadFrame>& out);

    Axes axes_;
    double width_ = 0;
    double height_ = 0;
    std::vector<Slot> slots_;
    int current_ = 0; ///< slot addressed by the following events; -1: ignored
    std::int64_t nextId_ = 1;
    std::vector<PadContact> pending_; ///< contacts ended since the last frame
};

} // namespace padloom
