// A calibration's visuals as a control of the live layer.
#include "render/TeachView.h"

namespace padloom {

void TeachView::drawLive(QPainter& p, const Renderer& r) const { r.drawTeach(p); }

void TeachView::liveParts(std::vector<Renderer::LivePart>& out, const Renderer& r) const {
    // Drawn all over the surface from state kept elsewhere: while it runs, every frame counts
    // as changed everywhere.
    Renderer::LivePart part;
    if (r.m.teach()) {
        part.boxes = {{0, 0, r.L.size.width, r.L.size.height}};
        part.key = {r.t};
    }
    out.push_back(std::move(part));
}

} // namespace padloom
