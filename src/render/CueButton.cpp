// The cue buttons.
#include "render/CueButton.h"

#include "render/LivePaint.h"
#include "render/Paint.h"
#include "render/TransportLook.h"

namespace padloom {

// The unlit look: a disc and an `ink3` caption. `drawText` repaints the caption in the cue colour
// only while it is lit.
void CueButton::drawStatic(QPainter& p, const Renderer& r) const {
    const Layout::DeckLayout& D = place(r);
    const double radius = D.buttonRadius;
    paint::disc(p, D.buttons[0], radius, Theme::part);
    drawLabel(p, "Cue", D.buttons[0], Anchor::center,
              Theme::caption(transport::kCaptionSize * radius, Theme::Weight::bold), Theme::ink3);
}

void CueButton::drawText(QPainter& p, const Renderer& r) const {
    // When the deck is not at its cue and the button is not held, nothing is drawn here, and the
    // static layer's dim caption shows.
    if (!r.cueLit(deck_) && !r.held(ControlID::cue(deck_))) return;
    const Layout::DeckLayout& D = place(r);
    drawLabel(p, "Cue", D.buttons[0], Anchor::center,
              Theme::caption(transport::kCaptionSize * D.buttonRadius, Theme::Weight::bold), Theme::cue);
}

void CueButton::drawLive(QPainter& p, const Renderer& r) const {
    const Layout::DeckLayout& D = place(r);
    const double radius = D.buttonRadius;
    const bool held = r.held(ControlID::cue(deck_));
    // A held button gets the pressed disc under its ring. The ring takes the cue colour while the
    // button is lit or held, and the hairline colour otherwise.
    if (held) live::cachedDisc(p, D.buttons[0], radius, transport::pressed());
    live::cachedRing(p, D.buttons[0], radius - transport::kRingInset,
                     r.cueLit(deck_) || held ? Theme::cue : Theme::hairline, transport::kRingWidth);
}

void CueButton::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    const Layout::DeckLayout& D = place(r);
    const RemoteDeck* R = remote(r);
    Renderer::LivePart part;
    // The button's square, grown by `kPad` so the ring's antialiased edge stays inside the box.
    part.boxes = {box::around(D.buttons[0], D.buttonRadius + box::kPad)};
    // A change in any of these four values redraws the box. With no remote deck the last entry is
    // -1, so a remote deck appearing also counts as a change.
    part.key = {double(r.held(ControlID::cue(deck_))), double(r.cueLit(deck_)),
                double(r.m.controllerMode()), R ? double(R->cueLit) : -1};
    out.push_back(std::move(part));
}

} // namespace padloom
