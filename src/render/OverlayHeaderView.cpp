// The overlay panel's body and header.
#include "render/OverlayHeaderView.h"

#include "render/ModePillView.h"
#include "render/PadPillView.h"
#include "render/Paint.h"

namespace padloom {
namespace {

using Theme::Weight;

constexpr double kInset = 1;          // the body inside the window's edge, points
constexpr double kCorner = 14;
constexpr double kBodyOpacity = 0.97;
constexpr double kOnOutline = 0.7;    // the pad-mode outline's opacity
constexpr double kRowDrop = 2;        // the header's row below its middle
constexpr double kMarkX = 23, kMarkRadius = 9.5;
constexpr double kNameX = 38, kNameSize = 12;
constexpr double kHintInset = 16, kHintSize = 11;
constexpr double kStateDotX = 128, kStateX = 137; // the pad state's dot and words
constexpr double kDotRadius = 3;
constexpr double kStateSize = 11;
constexpr double kStateGap = 21;      // after the pad state's words, to the next dot
constexpr double kWordsInset = 9;     // a light's words right of its dot
constexpr double kMidiGap = 30;       // after the MIDI words, to the next dot

} // namespace

void OverlayHeaderView::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& H = r.L.header;
    const double hy = H.midY() + kRowDrop;
    const QPainterPath body =
        paint::rounded({kInset, kInset, r.L.size.width - 2 * kInset, r.L.size.height - 2 * kInset}, kCorner);
    p.fillPath(body, Theme::alpha(Theme::bg, kBodyOpacity));
    p.strokePath(body, paint::pen(r.m.padMode() ? Theme::alpha(Theme::play, kOnOutline) : Theme::hairline, 1));
    Renderer::mark(p, {kMarkX, hy}, kMarkRadius);
    drawLabel(p, "Padloom", {kNameX, hy}, Anchor::leading, Theme::text(kNameSize, Weight::semibold), Theme::ink);
    if (!(r.m.recording().available && r.m.recording().on))
        drawLabel(p, Renderer::overlayHint(r.m.padMode(), r.m.hotKeyLabel()), {H.maxX() - kHintInset, hy},
                  Anchor::trailing, Theme::text(kHintSize), Theme::ink2);
}

void OverlayHeaderView::drawText(QPainter& p, const Renderer& r) const {
    if (r.m.teach()) return; // the calibration's header takes the row
    const double hy = r.L.header.midY() + kRowDrop;
    const auto style = Theme::text(kStateSize, Weight::medium);
    const bool pad = r.m.padMode();
    paint::disc(p, {kStateDotX, hy}, kDotRadius, pad ? Theme::play : Theme::hairline);
    const char* state = pad ? "Trackpad live" : "Trackpad off";
    drawLabel(p, state, {kStateX, hy}, Anchor::leading, style, pad ? Theme::ink : Theme::ink3);
    double x = kStateX + kStateGap + textWidth(state, style);
    if (r.m.controllerMode()) {
        // Without a port nothing leaves: the light's place says so instead.
        const MidiLight light(r.m);
        const char* words = light.open ? "MIDI" : MidiLight::kNoPort;
        paint::disc(p, {x, hy}, MidiLight::kRadius, light.dot());
        drawLabel(p, words, {x + kWordsInset, hy}, Anchor::leading, style, light.words());
        x += textWidth(words, style) + kMidiGap;
    }
    if (pad) {
        const int n = r.fingerCount();
        // With a finger limit, how many the pad follows while a user has more on it.
        const std::string text = r.m.padFingerLimit() ? "tracks " + PadPillView::fingers(*r.m.padFingerLimit())
                                                      : PadPillView::fingers(n);
        paint::disc(p, {x, hy}, kDotRadius, n > 0 ? Theme::ink : Theme::hairline);
        drawLabel(p, text, {x + kWordsInset, hy}, Anchor::leading, style, n > 0 ? Theme::ink : Theme::ink3);
    }
}

} // namespace padloom
