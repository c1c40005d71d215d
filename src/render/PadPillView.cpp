// The top bar's pad pill.
#include "render/PadPillView.h"

#include "render/Paint.h"
#include "render/TopBarView.h"

namespace padloom {
namespace {

using Theme::Weight;

constexpr double kCorner = 7;
constexpr double kOnOutline = 0.8;    // the pad-mode outline's opacity
constexpr double kTitleSize = 12;
constexpr double kTitleInsetOn = 30;  // the title's start from the pill's left, points
constexpr double kTitleInsetOff = 32;
constexpr double kCountInset = 50;    // the finger count's end from the pill's right
constexpr double kCountSize = 11.5;
constexpr double kEscInset = 24, kEscWidth = 30; // the key chips' centres from the right
constexpr double kKeyInset = 20, kKeyWidth = 18;
constexpr double kIconInset = 10;     // the trackpad icon
constexpr double kIconWidth = 14, kIconHeight = 11, kIconCorner = 2.5, kIconLine = 1.2;
constexpr const char* kOffTitle = "Use the trackpad";

Theme::TextStyle titleStyle() { return Theme::text(kTitleSize, Weight::semibold); }

// While a user has more fingers down than the pad follows, the title says so.
std::string onTitle(const AppModel& m) {
    if (m.padFingerLimit()) return "This trackpad tracks " + PadPillView::fingers(*m.padFingerLimit());
    return "Trackpad is the controller";
}

Rect icon(const Renderer& r) {
    const Rect& P = r.L.padPill;
    return {P.minX() + kIconInset, r.L.topBar.midY() - kIconHeight / 2, kIconWidth, kIconHeight};
}

} // namespace

std::string PadPillView::fingers(int n) { return std::to_string(n) + " finger" + (n == 1 ? "" : "s"); }

void PadPillView::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& P = r.L.padPill;
    const double y0 = r.L.topBar.midY();
    if (r.m.padMode()) {
        p.strokePath(paint::rounded(P, kCorner), paint::pen(Theme::alpha(Theme::play, kOnOutline), 1));
        drawLabel(p, onTitle(r.m), {P.minX() + kTitleInsetOn, y0}, Anchor::leading, titleStyle(), Theme::ink);
        paint::keyChip(p, topbar::keyBox(r, P.maxX() - kEscInset, kEscWidth), "esc");
    } else {
        paint::fillRounded(p, P, kCorner, Theme::part);
        p.strokePath(paint::rounded(icon(r), kIconCorner), paint::pen(Theme::ink2, kIconLine));
        drawLabel(p, kOffTitle, {P.minX() + kTitleInsetOff, y0}, Anchor::leading, titleStyle(), Theme::ink);
        paint::keyChip(p, topbar::keyBox(r, P.maxX() - kKeyInset, kKeyWidth), "T");
    }
}

void PadPillView::drawText(QPainter& p, const Renderer& r) const {
    // With a finger limit the title says how many the pad follows, in the count's place.
    if (!r.m.padMode() || r.m.padFingerLimit()) return;
    const int n = r.fingerCount();
    const Rect& P = r.L.padPill;
    drawLabel(p, fingers(n), {P.maxX() - kCountInset, P.midY()}, Anchor::trailing, Theme::readout(kCountSize),
              n > 0 ? Theme::ink2 : Theme::ink3);
}

void PadPillView::items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const {
    const Rect& P = r.L.padPill;
    out.push_back({"pad pill", P});
    if (r.m.padMode()) {
        out.push_back({"pad label",
                       topbar::textBox(r, onTitle(r.m), P.minX() + kTitleInsetOn, Anchor::leading, titleStyle()), true});
        if (!r.m.padFingerLimit()) {
            out.push_back({"finger count", topbar::textBox(r, "10 fingers", P.maxX() - kCountInset, Anchor::trailing,
                                                           Theme::readout(kCountSize)),
                           true});
        }
        out.push_back({"esc key", topbar::keyBox(r, P.maxX() - kEscInset, kEscWidth), true});
    } else {
        out.push_back({"trackpad icon", icon(r), true});
        out.push_back({"pad label",
                       topbar::textBox(r, kOffTitle, P.minX() + kTitleInsetOff, Anchor::leading, titleStyle()), true});
        out.push_back({"T key", topbar::keyBox(r, P.maxX() - kKeyInset, kKeyWidth), true});
    }
}

} // namespace padloom
