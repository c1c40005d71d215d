// The top bar's body, mark and name.
#include "render/TopBarView.h"

#include "render/Paint.h"

namespace padloom {
namespace {

using Theme::Weight;

constexpr double kMarkRadius = 11;
constexpr double kNameGap = 17;    // the name's start right of the mark's centre, points
constexpr double kNameSize = 14;
constexpr double kTextReach = 0.6; // of a text's size, above and below its row
constexpr double kKeyHeight = 17;

Theme::TextStyle nameStyle() { return Theme::text(kNameSize, Weight::semibold); }

} // namespace

namespace topbar {

Rect textBox(const Renderer& r, const std::string& text, double x, Anchor anchor,
             const Theme::TextStyle& style) {
    const double w = textWidth(text, style);
    const double left = anchor == Anchor::leading ? x : anchor == Anchor::center ? x - w / 2 : x - w;
    return {left, r.L.topBar.midY() - kTextReach * style.size, w, 2 * kTextReach * style.size};
}

Rect keyBox(const Renderer& r, double x, double width) {
    return {x - width / 2, r.L.topBar.midY() - kKeyHeight / 2, width, kKeyHeight};
}

} // namespace topbar

void TopBarView::drawStatic(QPainter& p, const Renderer& r) const {
    const Rect& T = r.L.topBar;
    const double y0 = T.midY();
    paint::fill(p, T, Theme::panel);
    paint::fill(p, 0, T.maxY() - 1, T.width(), 1, Theme::hairlineSoft);
    Renderer::mark(p, {r.L.logoX, y0}, kMarkRadius);
    drawLabel(p, "Padloom", {r.L.logoX + kNameGap, y0}, Anchor::leading, nameStyle(), Theme::ink);
}

void TopBarView::items(std::vector<Renderer::TopBarItem>& out, const Renderer& r) const {
    const double y0 = r.L.topBar.midY();
    out.push_back({"logo mark", {r.L.logoX - kMarkRadius, y0 - kMarkRadius, 2 * kMarkRadius, 2 * kMarkRadius}});
    out.push_back({"name", topbar::textBox(r, "Padloom", r.L.logoX + kNameGap, Anchor::leading, nameStyle())});
}

} // namespace padloom
