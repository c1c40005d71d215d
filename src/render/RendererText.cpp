// The text layer: state words, lit labels and panel read-outs, redrawn only when the text
// layer's version changes, and the key sheet on top when it is open. The controls draw their
// own text; this composes them in drawing order.
#include "render/Renderer.h"

#include "render/BrowserPanel.h"
#include "render/Chrome.h"

namespace padloom {

void Renderer::drawText(QPainter& p) const {
    for (const Control* c : chrome().textLayer(L.compact))
        c->drawText(p, *this);
    if (view.browser && view.browser->open && !L.compact) drawBrowser(p, L, *view.browser);
    if (view.showKeys) keysSheet(p);
}

} // namespace padloom
