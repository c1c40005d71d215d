// The pad pill's breathing dot.
#include "render/PadDotView.h"

#include "render/Paint.h"

#include <cmath>

namespace padloom {
namespace {

constexpr double kInset = 16;         // the dot's centre from the pill's left end, points
constexpr double kRadius = 3.5;
constexpr double kBreathReach = 2.5;  // the halo's growth at the top of a breath, points
constexpr double kBreathRate = 3.5;   // radians a second
constexpr double kHaloOpacity = 0.25;

Point centre(const Renderer& r) { return {r.L.padPill.minX() + kInset, r.L.padPill.midY()}; }

} // namespace

void PadDotView::drawStatic(QPainter&, const Renderer&) const {}

void PadDotView::drawLive(QPainter& p, const Renderer& r) const {
    if (!r.m.padMode()) return;
    const Point c = centre(r);
    const double g = std::sin(kBreathRate * r.t) * 0.5 + 0.5;
    paint::disc(p, c, kRadius + kBreathReach * g, Theme::alpha(Theme::play, (1 - g) * kHaloOpacity));
    paint::disc(p, c, kRadius, Theme::play);
}

void PadDotView::items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const {
    if (r.m.padMode()) out.push_back({"live dot", box::around(centre(r), kRadius + kBreathReach), true});
}

void PadDotView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    Renderer::LivePart part;
    part.boxes = {box::around(centre(r), kRadius + kBreathReach + box::kPad)};
    part.key = {double(r.m.padMode()), r.m.padMode() ? std::sin(kBreathRate * r.t) : 0.0};
    out.push_back(std::move(part));
}

} // namespace padloom
