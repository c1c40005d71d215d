#pragma once

#include "core/Feedback.h"
#include "core/PadHaptics.h"
#include "input/PadDevice.h"

#include <functional>

namespace padloom {

/// Haptic feedback: the model decides when to ask (kinds and throttle); the hook plays the
/// kind's pattern on the touchpad pad mode holds, when that touchpad has an actuator that
/// programs may drive. Everywhere else a request is dropped.
namespace Haptics {

using Pattern = HapticPattern;

/// The pattern of a feedback kind.
using padloom::patternFor;

/// The hook the model calls for each feedback request: plays the kind's pattern now on
/// `device`, which must outlive the hook.
std::function<void(Feedback)> hook(PadDevice& device);

} // namespace Haptics
} // namespace padloom
