// The drop target's highlight.
#include "render/DropTargetView.h"

#include "render/Paint.h"

#include <string>

namespace padloom {
namespace {

// Corner radius and outline width are in points, applied alike to the lane's and the deck panel's
// outline.
constexpr double kCorner = 8;   // points
constexpr double kTint = 0.1;   // the deck colour's opacity over the area
constexpr double kOutline = 1.5;
constexpr double kTextSize = 13;

} // namespace

// Draws only while the view's drop target is deck 0 or 1: the lane and the deck's panel each get a
// faint fill and an outline in that deck's colour, and the label sits at the lane's centre,
// numbered from 1.
void DropTargetView::drawLive(QPainter& p, const Renderer& r) const {
    const Layout& L = r.L;
    const std::optional<int> target = r.view.dropTarget;
    if (!target || *target < 0 || *target > 1) return;
    const int n = *target;
    const QColor& accent = Theme::deck[n];
    for (const Rect& area : {L.lanes[n], L.decks[n].panel}) {
        const QPainterPath shape = paint::rounded(area, kCorner);
        p.fillPath(shape, Theme::alpha(accent, kTint));
        p.strokePath(shape, paint::pen(accent, kOutline));
    }
    drawLabel(p, "Drop to load on deck " + std::to_string(n + 1),
              {L.lanes[n].midX(), L.lanes[n].midY()}, Anchor::center,
              Theme::text(kTextSize, Theme::Weight::semibold), Theme::ink);
}

// Pushes one part even with no target: then its boxes stay empty and its key is -1. Deck 1 gives
// key {1} and the lane and panel each grown by box::kPad.
void DropTargetView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    Renderer::LivePart part;
    const int n = r.view.dropTarget.value_or(-1);
    if (n == 0 || n == 1)
        part.boxes = {box::grown(r.L.lanes[n], box::kPad, box::kPad),
                      box::grown(r.L.decks[n].panel, box::kPad, box::kPad)};
    part.key = {double(n)};
    out.push_back(std::move(part));
}

} // namespace padloom
