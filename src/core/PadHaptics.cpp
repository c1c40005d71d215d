#include "core/PadHaptics.h"

namespace padloom {

HapticPattern patternFor(Feedback kind) {
    switch (kind) {
    case Feedback::detent:
    case Feedback::limit:
        return HapticPattern::alignment;
    case Feedback::success:
        return HapticPattern::levelChange;
    case Feedback::grab:
    case Feedback::grip:
    case Feedback::press:
        break;
    }
    return HapticPattern::generic;
}

std::string hapticsStatus(PadHaptics state, bool on) {
    switch (state) {
    case PadHaptics::unknown:
        break;
    case PadHaptics::none:
        return "haptics: this touchpad can't";
    case PadHaptics::refused:
        return "haptics: this touchpad refused them";
    case PadHaptics::ready:
        return on ? "haptics: on (taps under your fingers)" : "haptics: off";
    }
    return {};
}

} // namespace padloom
