// What the pieces of a deck's side panel share.
#include "render/PanelReadout.h"

#include <cstdio>

namespace padloom {
namespace {

constexpr double kRowReach = 20;    // a row's room below its line, points
constexpr double kBottomMargin = 10;

} // namespace

PanelReadout::Panel PanelReadout::panel(const Renderer& r) const {
    const Layout::PanelRows rows(place(r));
    return {place(r), rows, rows.right - rows.left, deck(r), r.m.controllerMode(), remote(r)};
}

void PanelReadout::drawStatic(QPainter& p, const Renderer& r) const {
    if (place(r).panel.width() > Renderer::kMinPanelWidth) staticOn(p, r, panel(r));
}

void PanelReadout::drawText(QPainter& p, const Renderer& r) const {
    if (place(r).panel.width() > Renderer::kMinPanelWidth) textOn(p, r, panel(r));
}

bool PanelReadout::roomFor(const Panel& P, double y) {
    return P.rows.bottom - kBottomMargin > y + kRowReach;
}

namespace readout {

std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

} // namespace readout
} // namespace padloom
