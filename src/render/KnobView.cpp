// Knobs: the three EQ bands and the filter of each channel strip.
#include "render/KnobView.h"

#include "render/LivePaint.h"
#include "render/Paint.h"

#include <cmath>
#include <numbers>

namespace padloom {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kSweep = 3 * kPi / 2; // a knob turns through 270°
// Radii as multiples of the knob's radius R.
constexpr double kArcRadius = 1.16;    // the value arc
constexpr double kPointerFrom = 0.22, kPointerTo = 0.88;
constexpr double kMinorTickFrom = 1.32, kMinorTickTo = 1.42;
constexpr double kMajorTickFrom = 1.3, kMajorTickTo = 1.48;
constexpr double kPointerWidth = 0.1;  // of R, at least kMinPointerWidth points
constexpr double kMinPointerWidth = 2;
// Widths in points.
constexpr double kArcWidth = 2.5;
constexpr double kActiveRingGap = 1;   // the turning ring outside the body
constexpr double kActiveRingWidth = 1.5;
constexpr double kMinArc = 0.01;       // radians: a knob this near the top shows no arc
constexpr int kTicks = 10;             // tick intervals round the sweep
constexpr int kMajorEvery = 5;         // every fifth tick is major
constexpr double kMajorTickWidth = 1.5; // points

} // namespace

ControlID KnobView::id() const {
    switch (knob_) {
    case 0: return ControlID::eqHigh(deck_);
    case 1: return ControlID::eqMid(deck_);
    case 2: return ControlID::eqLow(deck_);
    default: break;
    }
    return ControlID::filter(deck_);
}

void KnobView::drawStatic(QPainter& p, const Renderer& r) const {
    const Layout::DeckLayout& DL = r.L.decks[deck_];
    drawBody(p, DL.knobCenters[knob_], DL.knobRadius);
}

void KnobView::drawBody(QPainter& p, Point C, double R) {
    QPainterPath major, minor;
    for (int k = 0; k <= kTicks; ++k) {
        const double a = k * kSweep / kTicks - kSweep / 2;
        if (k % kMajorEvery == 0) {
            paint::addRadial(major, C, a, kMajorTickFrom * R, kMajorTickTo * R);
        } else {
            paint::addRadial(minor, C, a, kMinorTickFrom * R, kMinorTickTo * R);
        }
    }
    p.strokePath(minor, paint::pen(Theme::ink3, 1));
    p.strokePath(major, paint::pen(Theme::ink2, kMajorTickWidth, true));
    paint::disc(p, C, R, Theme::part);
    paint::ring(p, C, R - 0.5, Theme::hairline, 1);
}

void KnobView::drawValue(QPainter& p, Point c, double R, double value, double origin,
                         const QColor& accent, bool active) {
    const double a = (value - 0.5) * kSweep;
    const double from = (origin - 0.5) * kSweep;
    if (std::abs(a - from) > kMinArc)
        paint::arc(p, c, kArcRadius * R, std::min(from, a), std::max(from, a), accent, kArcWidth);
    if (active) live::cachedRing(p, c, R + kActiveRingGap, accent, kActiveRingWidth);
    QPainterPath pointer;
    paint::addRadial(pointer, c, a, kPointerFrom * R, kPointerTo * R);
    p.strokePath(pointer, paint::pen(Theme::ink, std::max(kPointerWidth * R, kMinPointerWidth), true));
}

double KnobView::liveReach(double R) { return kArcRadius * R + kArcWidth / 2; }

void KnobView::drawLive(QPainter& p, const Renderer& r) const {
    const Layout::DeckLayout& DL = r.L.decks[deck_];
    // The strip's knobs are centred: their arcs grow from the top.
    drawValue(p, DL.knobCenters[knob_], DL.knobRadius, r.displayed(id()), 0.5, Theme::deck[deck_],
              r.isActive(id()));
}

void KnobView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    const Layout::DeckLayout& DL = r.L.decks[deck_];
    Renderer::LivePart part;
    // The arc is the outermost thing drawn: its radius and half its width.
    part.boxes = {box::around(DL.knobCenters[knob_], liveReach(DL.knobRadius) + box::kPad)};
    part.key = {r.displayed(id()), double(r.isActive(id())), double(r.m.controllerMode())};
    out.push_back(std::move(part));
}

} // namespace padloom
