#pragma once

#include <cstdint>
#include <vector>

namespace padloom {

/// Where a contact is in its life within one frame of the trackpad.
enum class PadPhase : std::uint8_t {
    began,      ///< landed in this frame
    moved,      ///< was down and changed position
    stationary, ///< was down and kept its position
    ended,      ///< lifted in this frame
    cancelled,  ///< lost without a lift (device gone, re-synchronised away, turned into a palm)
};

/// What the pad says is there. Only fingers act on controls.
enum class PadTool : std::uint8_t {
    finger, ///< a fingertip touching the pad
    hover,  ///< in range above the pad, not touching
    palm,   ///< marked as a palm, or larger or pressing harder than a fingertip does
};

/// One contact on the trackpad as one frame reports it.
struct PadContact {
    std::int64_t id = 0;  ///< identity of the contact; never reused within a run
    double nx = 0;        ///< 0 at the pad's left edge, 1 at its right edge
    double ny = 0;        ///< 0 at the pad's near (lower) edge, 1 at its far edge
    PadTool tool = PadTool::finger;
    PadPhase phase = PadPhase::stationary;

    /// Whether the contact is still on the pad after this frame.
    bool touching() const {
        return phase == PadPhase::began || phase == PadPhase::moved ||
               phase == PadPhase::stationary;
    }
};

/// Everything the trackpad reported between two synchronisation points.
struct PadFrame {
    double time = 0;         ///< CLOCK_MONOTONIC seconds of the report
    double deviceWidth = 0;  ///< the pad's width in points (1/72 inch); 0 when unknown
    double deviceHeight = 0; ///< the pad's height in points; 0 when unknown
    double aspect = 0;       ///< width ÷ height from the axis ranges; 0 when unknown
    int trackedFingers = 0;  ///< how many fingers the pad follows at once
    bool overLimit = false;  ///< more fingers are on the pad than it follows
    /// Contacts in slot order; a contact that landed and lifted within the frame appears
    /// twice, once began and once ended.
    std::vector<PadContact> contacts;
};

} // namespace padloom
