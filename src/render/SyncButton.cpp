// The sync buttons.
#include "render/SyncButton.h"

#include "render/Paint.h"

#include <algorithm>

namespace padloom {
namespace {

constexpr double kCorner = 0.3;       // corner radius, of the key's height
constexpr double kCaptionSize = 0.36; // of the key's height, at least kMinCaption points
constexpr double kMinCaption = 9;
constexpr double kTouchedOutline = 1.5;

} // namespace

void SyncButton::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& S = r.L.decks[deck_].syncRect;
    paint::fillRounded(p, S, kCorner * S.height(), Theme::part);
    drawLabel(p, "Sync", {S.midX(), S.midY()}, Anchor::center,
              Theme::caption(std::max(kCaptionSize * S.height(), kMinCaption), Theme::Weight::bold),
              Theme::ink3);
}

void SyncButton::drawLive(QPainter& p, const Renderer& r) const {
    if (!r.touched(ControlID::sync(deck_))) return;
    const Rect& S = r.L.decks[deck_].syncRect;
    p.strokePath(paint::rounded(S, kCorner * S.height()), paint::pen(Theme::ink, kTouchedOutline));
}

void SyncButton::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    Renderer::LivePart part;
    part.boxes = {box::grown(r.L.decks[deck_].syncRect, box::kPad, box::kPad)};
    part.key = {double(r.touched(ControlID::sync(deck_)))};
    out.push_back(std::move(part));
}

} // namespace padloom
