// The static layer: chrome, wells, control bodies, tick marks, captions, panels and the
// whole-track overviews. Drawn only when the static layer's version changes, so nothing here
// reads the frame time or values that move while playing. The controls draw themselves; this
// composes them in drawing order.
#include "render/Renderer.h"

#include "render/Chrome.h"
#include "render/Paint.h"
#include "render/SurfaceControls.h"

#include <algorithm>
#include <functional>

namespace padloom {
namespace {

// One symmetric band shape over a strip: top edge left to right, bottom edge back.
template <class Amp>
QPainterPath bandShape(int n, double x0, double yc, double half, const std::function<double(int)>& xAt,
                       Amp amp) {
    QPainterPath path;
    path.moveTo(x0, yc);
    for (int j = 0; j < n; ++j) path.lineTo(xAt(j), yc - amp(j) * half);
    for (int j = n - 1; j >= 0; --j) path.lineTo(xAt(j), yc + amp(j) * half);
    path.closeSubpath();
    return path;
}

} // namespace

void Renderer::drawStatic(QPainter& p) const {
    // The full layout's controls lie on a plain ground; the overlay panel's corners stay clear.
    if (!L.compact) paint::fill(p, 0, 0, L.size.width, L.size.height, Theme::bg);
    for (const Control* c : chrome().staticLayer(L.compact))
        c->drawStatic(p, *this);
}

std::vector<Renderer::TopBarItem> Renderer::topBarItems() const {
    const Chrome& c = chrome();
    const SurfaceControls& surface = surfaceControls();
    std::vector<TopBarItem> items;
    c.topBar.items(items, *this);
    c.modePill.items(items, *this);
    c.padPill.items(items, *this);
    surface.padDot.items(items, *this);
    surface.master.items(items, *this);
    if (L.topBar.contains({L.recordButton.midX(), L.recordButton.midY()})) items.push_back({"record button", L.recordButton});
    return items;
}

std::string Renderer::overlayHint(bool padMode, const std::string& hotKeyLabel) {
    // Without a bound hot key the way in from other programs is the toggle command.
    if (padMode) return "esc gives the pointer back";
    if (hotKeyLabel.empty()) return "Bind padloom --toggle-trackpad to a key";
    return hotKeyLabel + " takes the trackpad";
}

void Renderer::drawOverview(QPainter& p, int i) const {
    const Layout::DeckLayout& D = L.decks[i];
    const Rect& O = D.overview;
    const Deck& deck = m.deck(i);
    const QPainterPath well = paint::rounded(O, 4);
    p.fillPath(well, Theme::well);
    if (deck.wave && deck.wave->duration > 0 && !m.controllerMode() && !deck.wave->ovLow.empty()) {
        const Waveform& W = *deck.wave;
        p.save();
        p.setClipPath(well, Qt::IntersectClip);
        p.setRenderHint(QPainter::Antialiasing, true);
        const int n = static_cast<int>(W.ovLow.size());
        const double yc = O.midY();
        const double half = 0.5 * O.height() - 3;
        const std::function<double(int)> xAt = [&](int j) { return O.minX() + O.width() * (j + 0.5) / n; };
        const auto band = [&](const std::vector<float>& v, double k) {
            return [&v, k, n](int j) { return j < static_cast<int>(v.size()) && j < n ? std::min(k * v[j], 1.0) : 0.0; };
        };
        p.fillPath(bandShape(n, O.minX(), yc, half, xAt, band(W.ovLow, 1.5)), Theme::waveLow);
        p.fillPath(bandShape(n, O.minX(), yc, half, xAt, band(W.ovMid, 1.0)), Theme::waveMid);
        p.fillPath(bandShape(n, O.minX(), yc, half, xAt, band(W.ovHigh, 0.9)), Theme::waveHigh);
        p.restore();
    }
}

} // namespace padloom
