#pragma once

#include "core/Feedback.h"

#include <functional>

namespace padloom {

/// Haptic feedback. Linux touchpads have no common actuator, so the player does nothing; the
/// model keeps deciding when to ask (kinds and throttle), and the pattern of each kind stays
/// here for a player that can play one.
namespace Haptics {

/// The patterns a trackpad actuator plays.
enum class Pattern { generic, alignment, levelChange };

/// The pattern of a feedback kind: grab, grip and press are generic; detent and limit are
/// alignment ticks; success is a level change.
Pattern patternFor(Feedback kind);

/// The hook the model calls for each feedback request: plays the kind's pattern now.
std::function<void(Feedback)> hook();

} // namespace Haptics
} // namespace padloom
