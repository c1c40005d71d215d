// The play buttons.
#include "render/PlayButton.h"

#include "render/LivePaint.h"
#include "render/Paint.h"
#include "render/TransportLook.h"

#include <cmath>

namespace padloom {
namespace {

constexpr double kBreathRate = 4;            // radians a second of a waiting deck's breath
// The ring's opacity is (sin·0.5 + 0.5)·0.4 + 0.25, ranging from 0.25 to 0.65, one breath every
// 2π/4 ≈ 1.57 s.
constexpr double kBreathLow = 0.25, kBreathDepth = 0.4; // the ring's opacity range
// The glyph, in multiples of k = kGlyphSize × radius about the button's centre.
constexpr double kGlyphSize = 0.3;
constexpr double kTriangleLeft = 1.15, kTriangleTip = 0.2;
constexpr double kBarLeft[2] = {0.48, 0.98}, kBarWidth = 0.28;

// A loaded deck that waits breathes; everything else holds still.
bool pulsing(const Renderer& r, int i) {
    const Deck& D = r.m.deck(i);
    // These conditions repeat the breathing branch of drawLive, so the key changes with the breath
    // exactly when the ring breathes.
    return !r.m.controllerMode() && !D.playing && !D.cuePreview && D.track;
}

} // namespace

void PlayButton::drawStatic(QPainter& p, const Renderer& r) const {
    const Layout::DeckLayout& D = place(r);
    paint::disc(p, D.buttons[1], D.buttonRadius, Theme::part);
}

void PlayButton::drawLive(QPainter& p, const Renderer& r) const {
    const int i = deck_;
    const Layout::DeckLayout& DL = r.L.decks[i];
    const Deck& D = r.m.deck(i);
    const double radius = DL.buttonRadius;
    const bool midi = r.m.controllerMode();
    const RemoteDeck* remote = r.m.remoteShown(i);
    const bool playing = remote ? remote->playing : D.playing;
    const bool held = r.held(ControlID::play(i));
    QColor ringColor = Theme::hairline;
    double ringOpacity = 1;
    bool glyphLit = false;
    // Playing, or being held in controller mode, lights the button. Cue preview and breathing
    // apply only outside controller mode.
    if (playing || (midi && held)) {
        ringColor = Theme::play;
        glyphLit = true;
    } else if (!midi) {
        if (D.cuePreview) {
            ringColor = Theme::play;
            glyphLit = true;
        } else if (D.track) {
            ringColor = Theme::play;
            ringOpacity = (std::sin(kBreathRate * r.t) * 0.5 + 0.5) * kBreathDepth + kBreathLow;
        }
    }
    const Point c = DL.buttons[1];
    if (held) live::cachedDisc(p, c, radius, transport::pressed());
    live::cachedRing(p, c, radius - transport::kRingInset, ringColor, transport::kRingWidth,
                     ringOpacity);
    const double k = kGlyphSize * radius;
    QPainterPath glyph;
    glyph.moveTo(c.x - kTriangleLeft * k, c.y - k);
    glyph.lineTo(c.x - kTriangleLeft * k, c.y + k);
    glyph.lineTo(c.x + kTriangleTip * k, c.y);
    glyph.closeSubpath();
    for (double left : kBarLeft)
        glyph.addRect(c.x + left * k, c.y - k, kBarWidth * k, 2 * k);
    // The triangle and bars do not overlap; winding fill fills every one of them.
    glyph.setFillRule(Qt::WindingFill);
    p.fillPath(glyph, glyphLit ? Theme::play : Theme::ink3);
}

void PlayButton::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    const int i = deck_;
    const Layout::DeckLayout& DL = r.L.decks[i];
    const Deck& D = r.m.deck(i);
    const RemoteDeck* remote = r.m.remoteShown(i);
    Renderer::LivePart part;
    part.boxes = {box::around(DL.buttons[1], DL.buttonRadius + box::kPad)};
    part.key = {double(r.held(ControlID::play(i))), double(D.playing),
                double(r.m.controllerMode()), double(D.cuePreview), box::pointer(D.track.get()),
                pulsing(r, i) ? std::sin(kBreathRate * r.t) : 0.0,
                remote ? double(remote->playing) : -1};
    out.push_back(std::move(part));
}

} // namespace padloom
