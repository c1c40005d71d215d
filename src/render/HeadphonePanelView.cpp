// The headphone panel: the mix's blend and level, opened from a headphone button.
#include "render/HeadphonePanelView.h"

#include "core/HeadphonePanelLayout.h"
#include "render/KnobView.h"
#include "render/Paint.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace padloom {
namespace {

constexpr double kCorner = 8;      // points
constexpr double kOutline = 1.5;   // points, in the deck's colour
// Text sizes, fractions of the unit with a floor in points.
constexpr double kTitleSize = 0.026, kMinTitle = 9;
constexpr double kCaptionSize = 0.022, kMinCaption = 8;
constexpr double kValueSize = 0.026, kMinValue = 9;

std::optional<int> openDeck(const Renderer& r) {
    // Only the mouse reaches the panel: in pad mode fingers act on the strip's own knobs, so
    // the panel is not shown over them.
    const auto d = r.view.headphonePanel;
    return d && (*d == 0 || *d == 1) && !r.L.surface.isEmpty() && !r.m.padMode() ? d : std::nullopt;
}

std::string percent(double x) { return std::to_string(static_cast<int>(std::lround(100 * x))) + "%"; }

} // namespace

std::string HeadphonePanelView::blendText(double blend) {
    const long share = std::lround(100 * blend);
    if (share <= 0) return "Cue";
    if (share >= 100) return "Master";
    return std::to_string(share) + "% master";
}

void HeadphonePanelView::drawLive(QPainter& p, const Renderer& r) const {
    const auto d = openDeck(r);
    if (!d) return;
    const HeadphonePanelLayout P(r.L, *d);
    const double u = r.L.unit;
    const QColor& accent = Theme::deck[static_cast<std::size_t>(*d)];
    const QPainterPath shape = paint::rounded(P.frame, kCorner);
    p.fillPath(shape, Theme::panel);
    p.strokePath(shape, paint::pen(accent, kOutline));
    p.save();
    p.setClipRect(qt(P.frame));
    drawLabel(p, "Headphones", P.title, Anchor::center,
              Theme::caption(std::max(kTitleSize * u, kMinTitle), Theme::Weight::bold), Theme::ink2);
    const double values[2] = {r.m.headphoneMix(), r.m.headphoneLevel()};
    const char* captions[2] = {"Mix", "Level"};
    const std::string texts[2] = {blendText(values[0]), percent(values[1])};
    for (std::size_t i = 0; i < 2; ++i) {
        KnobView::drawBody(p, P.knobs[i], P.knobRadius);
        // Both knobs start at their left end: cue only, silence.
        KnobView::drawValue(p, P.knobs[i], P.knobRadius, values[i], 0, accent, false);
        drawLabel(p, captions[i], P.captions[i], Anchor::center,
                  Theme::caption(std::max(kCaptionSize * u, kMinCaption)), Theme::ink3);
        drawLabel(p, texts[i], {P.captions[i].x, P.captions[i].y + P.captionGap}, Anchor::center,
                  Theme::readout(std::max(kValueSize * u, kMinValue), Theme::Weight::semibold), Theme::ink);
    }
    const Theme::TextStyle hint = Theme::text(std::max(kCaptionSize * u, kMinCaption));
    drawLabel(p, "Click outside it", P.hint, Anchor::center, hint, Theme::ink3);
    drawLabel(p, "to close", {P.hint.x, P.hint.y + P.hintGap}, Anchor::center, hint, Theme::ink3);
    p.restore();
}

void HeadphonePanelView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    Renderer::LivePart part;
    const auto d = openDeck(r);
    if (d) {
        part.boxes = {box::grown(HeadphonePanelLayout(r.L, *d).frame, box::kPad, box::kPad)};
        part.key = {double(*d), r.m.headphoneMix(), r.m.headphoneLevel()};
    } else {
        part.key = {-1};
    }
    out.push_back(std::move(part));
}

} // namespace padloom
