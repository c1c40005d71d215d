// Hit testing on a Layout: which control lies under a point in surface coordinates.
#include "core/Layout.h"

#include <cmath>

namespace padloom {
namespace {

// A finger that lands just off the surface's edge still counts as on it.
constexpr double kSurfaceMargin = 2; // points
// The platter's touch circle is slightly larger than the drawn one and wins over any cell.
constexpr double kJogCellScale = 1.02;
// Knob cores reach a little beyond the drawn knob so that grips find them.
constexpr double kKnobCoreScale = 1.15;
// Slot cores, as fractions of the unit: across the slot and beyond each end.
constexpr double kSlotCoreAcross = 0.03;
constexpr double kSlotCoreBeyond = 0.02;
// The headphone button's core reaches this far (of the unit) past its drawn edge.
constexpr double kButtonCoreGrowth = 0.01;

constexpr ControlID (*const kKnobIds[4])(int) = {ControlID::eqHigh, ControlID::eqMid,
                                                 ControlID::eqLow, ControlID::filter};

// Boundary included. A plain square root rather than hypot: hypot's care for overflow costs
// several times as much, and a point far enough out to overflow is outside anyway.
bool withinCircle(Point p, Point center, double radius) {
    return std::sqrt((p - center).lengthSquared()) <= radius;
}

// The core band around a vertical slot (width 0): wide across, a little longer at both ends.
Rect verticalSlotCore(const Rect& slot, double u) {
    return {slot.minX() - kSlotCoreAcross * u, slot.minY() - kSlotCoreBeyond * u,
            2 * kSlotCoreAcross * u, slot.height() + 2 * kSlotCoreBeyond * u};
}

} // namespace

std::optional<ControlID> Layout::control(Point p) const {
    // An empty surface (the layout before the first window size) holds nothing; without
    // this a zero-radius platter at the origin would claim the point (0, 0).
    if (surface.isEmpty() || !surface.grownBy(kSurfaceMargin, kSurfaceMargin).contains(p)) {
        return std::nullopt;
    }
    if (crossCell.contains(p)) return ControlID::crossfader();

    for (int d = 0; d < 2; ++d) {
        const DeckLayout& deck = decks[d];
        if (withinCircle(p, deck.jogCenter, kJogCellScale * deck.jogRadius)) {
            return ControlID::jog(d);
        }
        if (deck.syncCell.contains(p)) return ControlID::sync(d);
        if (deck.buttonCells[0].contains(p)) return ControlID::cue(d);
        if (deck.buttonCells[1].contains(p)) return ControlID::play(d);
        if (deck.tempoCell.contains(p)) return ControlID::tempo(d);
        for (int i = 0; i < 4; ++i) {
            if (deck.knobCells[i].contains(p)) return kKnobIds[i](d);
        }
        if (deck.phonesCell.contains(p)) return ControlID::headphones(d);
        if (deck.faderCell.contains(p)) return ControlID::fader(d);
    }
    return std::nullopt;
}

std::optional<ControlID> Layout::core(Point p) const {
    if (surface.isEmpty()) return std::nullopt;
    const double u = unit;

    const Rect crossCore{crossSlot.minX() - kSlotCoreBeyond * u,
                         crossSlot.minY() - kSlotCoreAcross * u,
                         crossSlot.width() + 2 * kSlotCoreBeyond * u, 2 * kSlotCoreAcross * u};
    if (crossCore.contains(p)) return ControlID::crossfader();

    for (int d = 0; d < 2; ++d) {
        const DeckLayout& deck = decks[d];
        if (deck.syncRect.contains(p)) return ControlID::sync(d);
        if (withinCircle(p, deck.buttons[0], deck.buttonRadius)) return ControlID::cue(d);
        if (withinCircle(p, deck.buttons[1], deck.buttonRadius)) return ControlID::play(d);
        for (int i = 0; i < 4; ++i) {
            if (withinCircle(p, deck.knobCenters[i], kKnobCoreScale * deck.knobRadius)) {
                return kKnobIds[i](d);
            }
        }
        if (deck.phonesRect.grownBy(kButtonCoreGrowth * u, kButtonCoreGrowth * u).contains(p)) {
            return ControlID::headphones(d);
        }
        if (verticalSlotCore(deck.faderSlot, u).contains(p)) return ControlID::fader(d);
        if (verticalSlotCore(deck.tempoSlot, u).contains(p)) return ControlID::tempo(d);
        if (withinCircle(p, deck.jogCenter, deck.jogRadius)) return ControlID::jog(d);
    }
    return std::nullopt;
}

std::optional<Point> Layout::knobCenter(ControlID id) const {
    if (!id.isKnob() || id.deck < 0 || id.deck > 1) return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        if (kKnobIds[i](id.deck) == id) return decks[id.deck].knobCenters[i];
    }
    return std::nullopt;
}

} // namespace padloom
