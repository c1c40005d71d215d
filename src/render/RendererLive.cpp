// The live layer: everything that moves, redrawn every display frame. The controls draw
// themselves and name their parts; this composes them in drawing order.
#include "render/Renderer.h"

#include "render/LaneView.h"
#include "render/SurfaceControls.h"

namespace padloom {

void Renderer::drawLive(QPainter& p) const {
    for (const Control* c : surfaceControls().live(L.compact))
        c->drawLive(p, *this);
}

void Renderer::drawLive(QPainter& p, const std::function<bool(std::size_t)>& wanted) const {
    std::size_t first = 0;
    for (const Control* c : surfaceControls().live(L.compact)) {
        const std::size_t n = c->partCount();
        for (std::size_t k = first; k < first + n; ++k) {
            if (wanted(k)) {
                c->drawLive(p, *this);
                break;
            }
        }
        first += n;
    }
}

std::vector<Renderer::LivePart> Renderer::liveParts() const {
    std::vector<LivePart> parts;
    for (const Control* c : surfaceControls().live(L.compact))
        c->liveParts(parts, *this);
    return parts;
}

Renderer::LaneStrip Renderer::laneStrip(int i, const QTransform& T) const {
    return LaneView::strip(*this, i, T);
}

void Renderer::drawTeach(QPainter& p) const {
    const Teach* teach = m.teach();
    if (!teach) return;
    teachOnSurface(p, *teach);
    if (L.compact) {
        teachHeader(p, *teach);
    } else {
        teachCard(p, *teach);
    }
}

} // namespace padloom
