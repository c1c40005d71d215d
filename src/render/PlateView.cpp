// The surface's plate.
#include "render/PlateView.h"

#include "render/Paint.h"
#include "render/SurfaceControls.h"

#include <algorithm>
#include <array>

namespace padloom {
namespace {

constexpr std::array<const char*, 4> kKnobLabels{"HI", "MID", "LOW", "FILTER"};
constexpr double kCorner = 0.05;      // of the surface's height
constexpr double kSheen = 0.07;       // the top edge's white
constexpr double kOnOutline = 0.7;    // the pad-mode outline's opacity
constexpr double kRuleInset = 0.05;   // the mixer's rules short of the plate's ends, of its height
constexpr double kLabelSize = 0.021;  // the knob rows' captions, of its height, at least kMinLabel
constexpr double kMinLabel = 9.5;

} // namespace

void PlateView::drawStatic(QPainter& p, const Renderer& r) const {
    const Layout& L = r.L;
    const Rect& S = L.surface;
    const double u = L.unit;
    const QPainterPath plate = paint::rounded(S, kCorner * u);
    p.save();
    p.fillPath(plate, Theme::glass);
    p.setClipPath(plate, Qt::IntersectClip);
    paint::fill(p, S.minX(), S.minY(), S.width(), 1, Theme::alpha(Qt::white, kSheen));
    p.strokePath(plate, paint::pen(r.m.padMode() ? Theme::alpha(Theme::play, kOnOutline) : Theme::hairline, 1));
    const Rect& mx = L.mixer;
    for (const double x : {mx.minX(), mx.maxX()})
        paint::fill(p, x - 0.5, S.minY() + kRuleInset * u, 1, S.height() - 2 * kRuleInset * u, Theme::hairlineSoft);

    const SurfaceControls& controls = surfaceControls();
    for (int i = 0; i < 2; ++i) {
        for (const Control* c : controls.plate(i)) c->drawStatic(p, r);
    }
    for (int k = 0; k < 4; ++k) {
        drawLabel(p, kKnobLabels[k], {mx.midX(), L.decks[0].knobCenters[k].y}, Anchor::center,
                  Theme::caption(std::max(kLabelSize * u, kMinLabel)), Theme::ink2);
    }
    controls.crossfader.drawStatic(p, r);
    p.restore();
}

} // namespace padloom
