// The headphone cue buttons.
#include "render/HeadphoneButton.h"

#include "render/Paint.h"
#include "render/TransportLook.h"

#include <algorithm>
#include <numbers>

namespace padloom {
namespace {

constexpr double kCorner = 0.25;       // corner radius, of the key's height
constexpr double kTouchedOutline = 1.5;
// The glyph, in fractions of the key's height about its centre: the band's radius, its
// stroke, and the ear cups' size below the band's ends.
constexpr double kBandRadius = 0.28;
constexpr double kBandStroke = 0.07;
constexpr double kCupWidth = 0.13, kCupHeight = 0.26;
constexpr double kCupDrop = -0.04; // the cups' tops against the band's ends
constexpr double kCupCorner = 0.04;
constexpr double kGlyphDrop = 0.02;
constexpr double kMinStroke = 1;  // points

// The glyph's centre: a little below the key's, as the cups hang below the band.
Point glyphCentre(const Rect& S) { return {S.midX(), S.midY() + kGlyphDrop * S.height()}; }

// The two ear cups, centred under the band's ends.
QPainterPath cups(const Rect& S) {
    const double h = S.height();
    const Point c = glyphCentre(S);
    QPainterPath path;
    for (const double side : {-1.0, 1.0}) {
        const double x = c.x + side * kBandRadius * h;
        path.addRoundedRect(QRectF(x - kCupWidth * h / 2, c.y + kCupDrop * h, kCupWidth * h,
                                   kCupHeight * h),
                            kCupCorner * h, kCupCorner * h);
    }
    return path;
}

} // namespace

bool HeadphoneButton::lit(const Renderer& r, int deck) {
    return !r.m.controllerMode() && r.m.headphoneCue(deck);
}

void HeadphoneButton::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& S = r.L.decks[deck_].phonesRect;
    if (S.isEmpty()) return;
    paint::fillRounded(p, S, kCorner * S.height(), Theme::part);
}

void HeadphoneButton::drawLive(QPainter& p, const Renderer& r) const {
    const Rect& S = r.L.decks[deck_].phonesRect;
    if (S.isEmpty()) return;
    const bool on = lit(r, deck_);
    const bool held = r.held(ControlID::headphones(deck_));
    const double corner = kCorner * S.height();
    if (on) paint::fillRounded(p, S, corner, Theme::deck[deck_]);
    if (held) paint::fillRounded(p, S, corner, transport::pressed());
    const QColor ink = on ? Theme::bg : Theme::ink3;
    const double h = S.height();
    const Point c = glyphCentre(S);
    paint::arc(p, c, kBandRadius * h, -std::numbers::pi / 2, std::numbers::pi / 2, ink,
               std::max(kBandStroke * h, kMinStroke));
    p.fillPath(cups(S), ink);
    if (r.touched(ControlID::headphones(deck_))) {
        p.strokePath(paint::rounded(S, corner), paint::pen(Theme::ink, kTouchedOutline));
    }
}

void HeadphoneButton::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    Renderer::LivePart part;
    part.boxes = {box::grown(r.L.decks[deck_].phonesRect, box::kPad, box::kPad)};
    part.key = {double(lit(r, deck_)), double(r.held(ControlID::headphones(deck_))),
                double(r.touched(ControlID::headphones(deck_)))};
    out.push_back(std::move(part));
}

} // namespace padloom
