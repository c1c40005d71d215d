#pragma once

#include <cstdint>

namespace padloom {

/// Haptic request kinds, in their fixed order.
enum class Feedback : std::uint8_t {
    grab,    ///< a finger took a ring, slider or knob, or a platter engaged
    grip,    ///< a two-finger knob grip formed
    press,   ///< a finger took a button
    detent,  ///< a detented value crossed or reached its centre
    limit,   ///< a value reached 0 or 1
    success, ///< a Teach step locked in
};

/// One-shot deck commands, in this order.
enum class Extra : std::uint8_t { halveLoop, doubleLoop, jumpBack, jumpForward, loadTrack, keylock, headphoneCue };

} // namespace padloom
