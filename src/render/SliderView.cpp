// Sliders: the tempo slider, the channel fader and the crossfader.
#include "render/SliderView.h"

#include "render/Paint.h"

#include <cmath>
#include <string>

namespace padloom {
namespace {

using Theme::Weight;

// Thumb half-sizes as fractions of the layout unit: across the slot, then along it.
struct ThumbSize {
    double across, along;
};
constexpr ThumbSize kTempoThumb{0.026, 0.015};
constexpr ThumbSize kFaderThumb{0.034, 0.018};
constexpr ThumbSize kCrossThumb{0.034, 0.018};
constexpr double kThumbRadius = 3;        // the thumb's corner radius, points
constexpr double kLineInset = 3;          // the thumb's line from its ends, points
constexpr double kLineWidth = 2;          // the thumb's line, points
constexpr double kTouchedOutline = 1.5;   // outline of a touched thumb, points
constexpr double kRestingOutline = 1;     // outline of a resting thumb, points
constexpr double kCentreTolerance = 0.001; // a tempo thumb this near the middle lights its line

// An upright slot: the well and the tick marks either side, `ticks` intervals.
constexpr double kSlotWellHalfWidth = 2;  // points
constexpr double kSlotWellOverhang = 6;   // the well past each end, points
constexpr double kMajorTick = 0.022;      // tick lengths, layout units
constexpr double kMinorTick = 0.012;
constexpr double kTickGap = 0.018;        // ticks from the slot's line, layout units
constexpr double kMinorTickAlpha = 0.7;
constexpr int kTempoTicks = 8;
constexpr int kFaderTicks = 10;
constexpr double kCaptionRise = 0.045;    // a slot's caption above it, layout units
constexpr double kCaptionSize = 0.019;    // layout units, at least kMinCaption points
constexpr double kMinCaption = 9;
constexpr double kNumberSize = 0.022;     // the deck numbers, layout units, at least kMinNumber
constexpr double kMinNumber = 10;

// The crossfader's well and its ticks above it.
constexpr double kCrossWellOverhang = 6;  // points
constexpr double kCrossWellHalfHeight = 2;
constexpr int kCrossTicks = 10;
constexpr int kCrossMajorEvery = 5;      // every fifth tick is long
constexpr double kCrossTickRise = 0.02;   // ticks above the slot, layout units
constexpr double kCrossEndGap = 0.045;    // the deck numbers at its ends, layout units

void upright(QPainter& p, const Rect& V, int n, double u) {
    const double x0 = V.minX();
    paint::fillRounded(p, {x0 - kSlotWellHalfWidth, V.minY() - kSlotWellOverhang,
                           2 * kSlotWellHalfWidth, V.height() + 2 * kSlotWellOverhang},
                       kSlotWellHalfWidth, Theme::well);
    QPainterPath major, minor;
    for (int k = 0; k <= n; ++k) {
        const bool isMajor = k == 0 || k == n || (n % 2 == 0 && k == n / 2);
        const double len = (isMajor ? kMajorTick : kMinorTick) * u;
        const double y = V.minY() + V.height() * k / n - 0.5;
        QPainterPath& path = isMajor ? major : minor;
        path.addRect(x0 - kTickGap * u - len, y, len, 1);
        path.addRect(x0 + kTickGap * u, y, len, 1);
    }
    p.fillPath(minor, Theme::alpha(Theme::ink3, kMinorTickAlpha));
    p.fillPath(major, Theme::ink3);
}

} // namespace

ControlID SliderView::id() const {
    switch (kind_) {
    case Kind::tempo: return ControlID::tempo(deck_);
    case Kind::fader: return ControlID::fader(deck_);
    case Kind::crossfader: break;
    }
    return ControlID::crossfader();
}

const Rect& SliderView::slot(const Renderer& r) const {
    switch (kind_) {
    case Kind::tempo: return r.L.decks[deck_].tempoSlot;
    case Kind::fader: return r.L.decks[deck_].faderSlot;
    case Kind::crossfader: break;
    }
    return r.L.crossSlot;
}

Rect SliderView::thumb(const Renderer& r) const {
    const double u = r.L.unit;
    const Rect& S = slot(r);
    switch (kind_) {
    case Kind::tempo: {
        const double y = S.minY() + S.height() * r.displayed(id());
        return {S.minX() - kTempoThumb.across * u, y - kTempoThumb.along * u,
                2 * kTempoThumb.across * u, 2 * kTempoThumb.along * u};
    }
    case Kind::fader: {
        const double y = S.maxY() - S.height() * r.displayed(id());
        return {S.minX() - kFaderThumb.across * u, y - kFaderThumb.along * u,
                2 * kFaderThumb.across * u, 2 * kFaderThumb.along * u};
    }
    case Kind::crossfader: break;
    }
    const double x = S.minX() + S.width() * r.m.rawValue(id());
    return {x - kCrossThumb.along * u, S.minY() - kCrossThumb.across * u,
            2 * kCrossThumb.along * u, 2 * kCrossThumb.across * u};
}

void SliderView::drawStatic(QPainter& p, const Renderer& r) const {
    const double u = r.L.unit;
    const Rect& S = slot(r);
    switch (kind_) {
    case Kind::tempo:
        drawLabel(p, "Tempo", {S.minX(), S.minY() - kCaptionRise * u}, Anchor::center,
                  Theme::caption(std::max(kCaptionSize * u, kMinCaption)), Theme::ink3);
        upright(p, S, kTempoTicks, u);
        return;
    case Kind::fader:
        upright(p, S, kFaderTicks, u);
        drawLabel(p, std::to_string(deck_ + 1), {S.minX(), S.minY() - kCaptionRise * u},
                  Anchor::center, Theme::readout(std::max(kNumberSize * u, kMinNumber), Weight::bold),
                  Theme::deck[deck_]);
        return;
    case Kind::crossfader: break;
    }
    paint::fillRounded(p, {S.minX() - kCrossWellOverhang, S.minY() - kCrossWellHalfHeight,
                           S.width() + 2 * kCrossWellOverhang, 2 * kCrossWellHalfHeight},
                       kCrossWellHalfHeight, Theme::well);
    for (int k = 0; k <= kCrossTicks; ++k) {
        const double h = (k % kCrossMajorEvery == 0) ? kMajorTick * u : kMinorTick * u;
        paint::fill(p, S.minX() + k * S.width() / kCrossTicks - 0.5,
                    S.minY() - kCrossTickRise * u - h, 1, h, Theme::ink3);
    }
    const auto endStyle = Theme::readout(std::max(kNumberSize * u, kMinNumber), Weight::bold);
    drawLabel(p, "1", {S.minX() - kCrossEndGap * u, S.minY()}, Anchor::center, endStyle,
              Theme::deck[0]);
    drawLabel(p, "2", {S.maxX() + kCrossEndGap * u, S.minY()}, Anchor::center, endStyle,
              Theme::deck[1]);
}

void SliderView::drawLive(QPainter& p, const Renderer& r) const {
    const Rect t = thumb(r);
    const QPainterPath body = paint::rounded(t, kThumbRadius);
    p.fillPath(body, Theme::thumb);
    const bool touched = r.touched(id());
    if (kind_ == Kind::crossfader) {
        paint::fill(p, t.midX() - kLineWidth / 2, t.minY() + kLineInset, kLineWidth,
                    t.height() - 2 * kLineInset, Theme::ink);
        p.strokePath(body, touched ? paint::pen(Theme::ink, kTouchedOutline)
                                   : paint::pen(Theme::well, kRestingOutline));
        return;
    }
    const QColor& accent = Theme::deck[deck_];
    const QColor& line =
        kind_ == Kind::fader                                    ? accent
        : std::abs(r.displayed(id()) - 0.5) < kCentreTolerance ? Theme::play
                                                                : Theme::ink;
    p.fillRect(QRectF(t.minX() + kLineInset, t.midY() - kLineWidth / 2, t.width() - 2 * kLineInset,
                      kLineWidth),
               line);
    p.strokePath(body, touched ? paint::pen(accent, kTouchedOutline)
                               : paint::pen(Theme::well, kRestingOutline));
}

void SliderView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    const double u = r.L.unit;
    Renderer::LivePart part;
    const ThumbSize size = kind_ == Kind::tempo ? kTempoThumb
                           : kind_ == Kind::fader ? kFaderThumb
                                                  : kCrossThumb;
    // The thumb reaches this far past the slot's line at either end of its travel.
    if (kind_ == Kind::crossfader) {
        part.boxes = {box::grown(slot(r), size.along * u + box::kPad, size.across * u + box::kPad)};
        part.key = {r.m.rawValue(id()), double(r.touched(id()))};
    } else {
        part.boxes = {box::grown(slot(r), size.across * u + box::kPad, size.along * u + box::kPad)};
        part.key = {r.displayed(id()), double(r.touched(id())), double(r.m.controllerMode())};
    }
    out.push_back(std::move(part));
}

} // namespace padloom
