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
    const Rect& S = place(r).syncRect;
    paint::fillRounded(p, S, kCorner * S.height(), Theme::part);
    drawLabel(p, "Sync", {S.midX(), S.midY()}, Anchor::center,
              Theme::caption(std::max(kCaptionSize * S.height(), kMinCaption), Theme::Weight::bold),
              Theme::ink3);
}

void SyncButton::drawText(QPainter& p, const Renderer& r) const {
    // Lit by the DJ software's answer; in controller mode without one, while it is held.
    const RemoteDeck* R = remote(r);
    const bool lit = R ? R->sync : r.m.controllerMode() ? r.m.heldButtons().count(ControlID::sync(deck_)) > 0
                                                         : deck(r).sync;
    if (!lit) return;
    const Rect& S = place(r).syncRect;
    paint::fillRounded(p, S, kCorner * S.height(), Theme::ink);
    drawLabel(p, "Sync", {S.midX(), S.midY()}, Anchor::center,
              Theme::caption(std::max(kCaptionSize * S.height(), kMinCaption), Theme::Weight::bold), Theme::bg);
}

void SyncButton::drawLive(QPainter& p, const Renderer& r) const {
    if (!r.touched(ControlID::sync(deck_))) return;
    const Rect& S = place(r).syncRect;
    p.strokePath(paint::rounded(S, kCorner * S.height()), paint::pen(Theme::ink, kTouchedOutline));
}

void SyncButton::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    Renderer::LivePart part;
    part.boxes = {box::grown(place(r).syncRect, box::kPad, box::kPad)};
    part.key = {double(r.touched(ControlID::sync(deck_)))};
    out.push_back(std::move(part));
}

} // namespace padloom
