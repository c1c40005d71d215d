#pragma once

#include "core/Feedback.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace padloom {

/// The patterns a trackpad actuator plays.
enum class HapticPattern : std::uint8_t { generic, alignment, levelChange };
inline constexpr std::size_t kHapticPatternCount = 3;

/// The pattern of a feedback kind: grab, grip and press are generic; detent and limit are
/// alignment ticks; success is a level change.
HapticPattern patternFor(Feedback kind);

/// Whether the touchpad in use can click back under the fingers.
enum class PadHaptics : std::uint8_t {
    unknown, ///< no touchpad has been taken yet
    none,    ///< it has no actuator that programs may drive
    refused, ///< it has one but refused the effects (or may not be written to)
    ready,   ///< its effects are in place
};

/// The words the key sheet and the touchpad menu use for the state; `on` is whether the user
/// has haptics on. Empty while nothing is known.
std::string hapticsStatus(PadHaptics state, bool on);

} // namespace padloom
