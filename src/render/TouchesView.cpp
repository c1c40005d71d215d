// The fingers on the touchpad, drawn over the surface in pad mode.
#include "render/TouchesView.h"

#include "render/LivePaint.h"
#include "render/Paint.h"

#include <QString>

#include <cmath>
#include <set>

namespace padloom {
namespace {

constexpr double kMarkerSize = 0.022; // the marker's radius, layout units, at least kMinMarker
constexpr double kMinMarker = 10;     // points
constexpr double kMarkerOpacity = 0.92;
constexpr double kRingGap = 3, kRingWidth = 2;
constexpr double kRingHeld = 0.95, kRingFree = 0.4; // the ring's opacity
constexpr double kGripOpacity = 0.7, kGripWidth = 1.5;
// The held control's name above the finger, points.
constexpr double kNameRise = 16, kNameHeight = 18, kNameCorner = 5, kNameSize = 11;
constexpr double kNameCharWidth = 6.2, kNamePadding = 14, kNameOpacity = 0.9;

} // namespace

void TouchesView::drawLive(QPainter& p, const Renderer& r) const {
    const LiveInputs* inputs = r.inputs();
    if (!r.m.padMode() || !inputs) return;
    const auto colorOf = [](ControlID c) {
        return c.kind == ControlID::Kind::crossfader ? Theme::ink : Theme::deck[c.deck];
    };
    for (const LiveInputs::Grip& g : inputs->grips) {
        paint::line(p, g.a, g.b, Theme::alpha(colorOf(g.knob), kGripOpacity), kGripWidth);
    }
    const double r0 = std::max(kMarkerSize * r.L.unit, kMinMarker);
    std::set<ControlID> labelled;
    for (const LiveInputs::Touch& touch : inputs->touches) {
        const bool captured = touch.capture != LiveInputs::Capture::none;
        const QColor color = captured ? colorOf(touch.control) : Theme::ink;
        const Point P = touch.pos;
        // The glow, placed at the device pixel nearest the finger (half a pixel is nothing in
        // a blur this wide).
        if (p.deviceTransform().type() <= QTransform::TxScale) {
            const QTransform& T = p.deviceTransform();
            const QImage& glow = live::glowImage(r0, T.m11());
            const QPointF d = T.map(qt(P));
            const int half = glow.width() / 2;
            p.save();
            paint::useDevicePixels(p);
            paint::drawImageBands(p,
                                  QPoint(static_cast<int>(std::floor(d.x())) - half,
                                         static_cast<int>(std::floor(d.y())) - half),
                                  glow, glow.rect());
            p.restore();
        }
        paint::disc(p, P, r0, Theme::alpha(Qt::white, kMarkerOpacity));
        paint::ring(p, P, r0 + kRingGap, Theme::alpha(color, captured ? kRingHeld : kRingFree), kRingWidth);
        if (!captured || labelled.count(touch.control)) continue;
        labelled.insert(touch.control);
        const double y = P.y - r0 - kNameRise;
        const std::string name = touch.control.shortName();
        const double w = kNameCharWidth * static_cast<double>(QString::fromStdString(name).size()) + kNamePadding;
        paint::fillRounded(p, {P.x - w / 2, y - kNameHeight / 2, w, kNameHeight}, kNameCorner,
                           Theme::alpha(Theme::bg, kNameOpacity));
        drawLabel(p, name, {P.x, y}, Anchor::center, Theme::caption(kNameSize, Theme::Weight::bold), color);
    }
}

void TouchesView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    // The markers are drawn all over the surface from the router's state: while any shows,
    // every frame counts as changed everywhere.
    Renderer::LivePart part;
    const LiveInputs* inputs = r.inputs();
    if (r.m.padMode() && inputs && (!inputs->touches.empty() || !inputs->grips.empty())) {
        part.boxes = {{0, 0, r.L.size.width, r.L.size.height}};
        part.key = {r.t};
    }
    out.push_back(std::move(part));
}

} // namespace padloom
