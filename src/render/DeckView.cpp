// Frame composition: cached static and text layers around the live layer.
#include "render/DeckView.h"

#include "render/Renderer.h"
#include "render/Typography.h"

namespace padloom {

template <class Draw>
void DeckView::refresh(Cache& cache, std::size_t version, double width, double height, double scale,
                       Draw&& draw) {
    const int w = static_cast<int>(std::lround(width * scale));
    const int h = static_cast<int>(std::lround(height * scale));
    // The versions cover the layout, so a resize changes them; the size check only guards a
    // scale change between two windows' frames.
    if (cache.version == version && cache.image.width() == std::max(w, 1) &&
        cache.image.height() == std::max(h, 1)) {
        return;
    }
    cache.image = makeCanvasImage(width, height, scale);
    QPainter p(&cache.image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.scale(scale, scale);
    draw(p);
    cache.version = version;
    ++cache.redraws;
}

void DeckView::draw(QPainter& p, AppModel& model, double width, double height, double time, bool forOverlay,
                    double scale, const LiveInputs* inputs) {
    if (forOverlay == model.overlay) model.frame({width, height}, time);
    paint(p, model, width, height, time, scale, inputs);
}

void DeckView::paint(QPainter& p, AppModel& model, double width, double height, double time,
                     double scale, const LiveInputs* inputs) {
    const std::size_t staticVersion = model.staticVersion();
    const std::size_t textVersion = model.textVersion();
    const Layout& layout = model.layout();

    refresh(static_, staticVersion, width, height, scale,
            [&](QPainter& q) { Renderer(model, layout, 0, inputs).drawStatic(q); });
    refresh(text_, textVersion, width, height, scale,
            [&](QPainter& q) { Renderer(model, layout, 0, inputs).drawText(q); });

    const QRectF target(0, 0, width, height);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The full layout's static layer covers every pixel with opaque paint, so it is copied
    // rather than blended (the overlay panel's rounded corners need the blend).
    if (!layout.compact) p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(target, static_.image);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    Renderer(model, layout, time, inputs).drawLive(p);
    p.drawImage(target, text_.image);
    p.restore();
}

} // namespace padloom
