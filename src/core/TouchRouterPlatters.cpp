// Platters and sliders: scratching, ring bends and slider travel.
#include "core/TouchRouter.h"

#include <algorithm>
#include <numbers>

namespace padloom {
namespace {

constexpr double kJogEngageTravel = 0.006; // units a platter finger moves before it scratches
// Floors on the squared radius of a step, as fractions of the platter radius: they keep
// steps near the centre from turning the platter wildly.
constexpr double kScratchCoreShare = 0.15;
constexpr double kBendCoreShare = 0.5;
constexpr double kMinSlotTravel = 1;    // points, guards a degenerate slot

using CaptureKind = TouchRouter::Capture::Kind;

// Turn of a step about a centre, in radians, clockwise on screen.
double stepTurn(Point from, Vec delta, Point center, double coreRadius) {
    const Vec c = midpoint(from, from + delta) - center;
    return cross(c, delta) / std::max(c.lengthSquared(), coreRadius * coreRadius);
}

} // namespace

const TouchRouter::Touch* TouchRouter::leadJogTouch(int deck) const {
    const Touch* lead = nullptr;
    for (const Touch& t : touches_) {
        if (t.capture == Capture::jog(deck) && t.engaged &&
            (!lead || t.startTime < lead->startTime)) {
            lead = &t;
        }
    }
    return lead;
}

void TouchRouter::moveJog(Touch& touch, Point from, Vec delta, double dt) {
    const int d = touch.capture.deck();
    if (!touch.engaged) {
        if (touch.travel <= kJogEngageTravel * unit()) return;
        touch.engaged = true;
        model_.scratchBegin(d);
        if (touch.kind == Kind::finger) model_.feel(Feedback::grab);
    }
    // The platter follows the first finger that took it; the lookup sees the contacts as
    // they were before this move.
    const Touch* lead = leadJogTouch(d);
    if (lead && !(lead->id == touch.id)) return;
    const auto& deck = model_.layout().decks[d];
    const double turn = stepTurn(from, delta, deck.jogCenter, kScratchCoreShare * deck.jogRadius);
    model_.scratchMove(d, turn / (2 * std::numbers::pi) * RouterHost::kPlatterSecondsPerTurn, dt);
}

void TouchRouter::moveRing(Touch& touch, Point from, Vec delta, double dt) {
    const int d = touch.capture.deck();
    const auto& deck = model_.layout().decks[d];
    model_.bend(d, stepTurn(from, delta, deck.jogCenter, kBendCoreShare * deck.jogRadius), dt);
}

void TouchRouter::moveSlide(Touch& touch, Vec delta, double time) {
    if (!touch.engaged) {
        if (touch.travel <= model_.activeFeel().landingSlop * unit()) return;
        touch.engaged = true;
    }
    slide(touch.capture.control, delta.x, delta.y);
    record(touch, touch.capture.control, time);
}

void TouchRouter::slide(ControlID control, double dx, double dy) {
    const Layout& layout = model_.layout();
    const double u = layout.unit;
    const double raw = model_.rawValue(control);
    double value = raw;
    switch (control.kind) {
    case ControlID::Kind::tempo: {
        // The tempo value rises as the finger moves down, like a hardware pitch fader.
        const double travel =
            std::max(layout.decks[control.deck].tempoSlot.height(), kMinSlotTravel);
        value = raw + dy / travel;
        break;
    }
    case ControlID::Kind::fader: {
        const auto taught = model_.activeFeel().faderTravel;
        const double travel =
            taught ? *taught * u
                   : std::max(layout.decks[control.deck].faderSlot.height(), kMinSlotTravel);
        value = raw - dy / travel;
        break;
    }
    case ControlID::Kind::crossfader: {
        const auto taught = model_.activeFeel().crossTravel;
        const double travel =
            taught ? *taught * u : std::max(layout.crossSlot.width(), kMinSlotTravel);
        value = raw + dx / travel;
        break;
    }
    case ControlID::Kind::eqHigh:
    case ControlID::Kind::eqMid:
    case ControlID::Kind::eqLow:
    case ControlID::Kind::filter:
        value = raw - dy / (kKnobDragTravel * u);
        break;
    default:
        return;
    }
    model_.setRaw(control, value);
}

} // namespace padloom
