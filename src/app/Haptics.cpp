#include "app/Haptics.h"

namespace padloom::Haptics {
namespace {

// No touchpad actuator is reachable on Linux; a pattern is chosen and dropped.
void play(Pattern) {}

} // namespace

Pattern patternFor(Feedback kind) {
    switch (kind) {
    case Feedback::detent:
    case Feedback::limit:
        return Pattern::alignment;
    case Feedback::success:
        return Pattern::levelChange;
    case Feedback::grab:
    case Feedback::grip:
    case Feedback::press:
        break;
    }
    return Pattern::generic;
}

std::function<void(Feedback)> hook() {
    return [](Feedback kind) { play(patternFor(kind)); };
}

} // namespace padloom::Haptics
