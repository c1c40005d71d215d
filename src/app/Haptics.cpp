#include "app/Haptics.h"

namespace padloom::Haptics {

std::function<void(Feedback)> hook(PadDevice& device) {
    // A request the device cannot play now (no pad held, no actuator, a full queue) is
    // dropped: feedback that came late would mislead the hand.
    return [&device](Feedback kind) { device.playHaptic(patternFor(kind)); };
}

} // namespace padloom::Haptics
