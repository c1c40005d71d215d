// The beat phase meter.
#include "render/PhaseMeterView.h"

#include "render/Paint.h"

#include <cmath>

namespace padloom {
namespace {

constexpr double kCorner = 3;        // the well's corner radius, points
constexpr double kCaptionGap = 12;   // the caption left of the well, points
constexpr double kCaptionSize = 10;
constexpr double kCentreReach = 3;   // the centre line past the well, points
constexpr double kMarkerWidth = 5, kMarkerReach = 2, kMarkerRadius = 1.5;
constexpr double kTravelInset = 8;   // the marker's travel short of the well's width
constexpr double kInPhase = 0.03;    // offsets this small (of a beat) show green

std::optional<double> offset(const Renderer& r) {
    return r.m.controllerMode() ? r.m.remotePhaseOffset() : r.m.phaseOffset(1);
}

} // namespace

void PhaseMeterView::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& P = r.L.phaseMeter;
    paint::fillRounded(p, P, kCorner, Theme::well);
    drawLabel(p, "Beat phase", {P.minX() - kCaptionGap, P.midY()}, Anchor::trailing,
              Theme::caption(kCaptionSize), Theme::ink3);
}

void PhaseMeterView::drawLive(QPainter& p, const Renderer& r) const {
    const Rect& P = r.L.phaseMeter;
    paint::fill(p, P.midX() - 0.5, P.minY() - kCentreReach, 1, P.height() + 2 * kCentreReach,
                Theme::ink3);
    const auto d = offset(r);
    if (!d) return;
    const double x = P.midX() + (P.width() - kTravelInset) * *d;
    paint::fillRounded(p, {x - kMarkerWidth / 2, P.minY() - kMarkerReach, kMarkerWidth,
                           P.height() + 2 * kMarkerReach},
                       kMarkerRadius, std::abs(*d) < kInPhase ? Theme::play : Theme::cue);
}

void PhaseMeterView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    const auto d = offset(r);
    Renderer::LivePart part;
    part.boxes = {box::grown(r.L.phaseMeter, kCentreReach + box::kPad, kCentreReach + box::kPad)};
    part.key = {double(r.m.controllerMode()), double(d.has_value()), d.value_or(0)};
    out.push_back(std::move(part));
}

} // namespace padloom
