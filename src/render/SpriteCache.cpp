// Device-aligned offscreen pictures of small shapes.
#include "render/SpriteCache.h"

#include "render/Paint.h"

#include <QTransform>

#include <cmath>
#include <cstdio>

namespace padloom {
namespace {

constexpr std::size_t kMaxSprites = 96; // a layout change leaves the old pictures unused
constexpr int kMargin = 1;              // device pixels of room for antialiased edges

} // namespace

bool SpriteCache::deviceBox(const QPainter& p, const Rect& bounds, QRect& box) {
    const QTransform& T = p.deviceTransform();
    if (T.type() > QTransform::TxScale) return false;
    const QRectF r =
        T.mapRect(QRectF(bounds.minX(), bounds.minY(), bounds.width(), bounds.height()));
    const int x0 = static_cast<int>(std::floor(r.left())) - kMargin;
    const int y0 = static_cast<int>(std::floor(r.top())) - kMargin;
    const int x1 = static_cast<int>(std::ceil(r.right())) + kMargin;
    const int y1 = static_cast<int>(std::ceil(r.bottom())) + kMargin;
    if (x1 <= x0 || y1 <= y0) return false;
    box = QRect(x0, y0, x1 - x0, y1 - y0);
    return true;
}

void SpriteCache::paintInto(QImage& image, const QPainter& p, const QRect& box,
                            const Paint& paint) {
    if (image.width() < box.width() || image.height() < box.height()) {
        image = QImage(std::max(image.width(), box.width()), std::max(image.height(), box.height()),
                       QImage::Format_ARGB32_Premultiplied);
    }
    image.fill(Qt::transparent);
    QPainter q(&image);
    q.setRenderHints(p.renderHints());
    // The canvas's own transform, moved so that the box's corner is the image's origin: the
    // shape keeps its sub-pixel position.
    q.setTransform(p.deviceTransform() * QTransform::fromTranslate(-box.x(), -box.y()));
    paint(q);
}

void SpriteCache::composite(QPainter& p, const QImage& image, QPoint origin, double opacity) {
    p.save();
    paint::useDevicePixels(p);
    p.setOpacity(p.opacity() * opacity);
    paint::drawImageBands(p, origin, image, image.rect());
    p.restore();
}

// Without a usable device box the shape is painted straight onto the canvas.
static void paintDirect(QPainter& p, double opacity, const SpriteCache::Paint& paint) {
    p.save();
    p.setOpacity(p.opacity() * opacity);
    paint(p);
    p.restore();
}

void SpriteCache::draw(QPainter& p, const std::string& key, const Rect& bounds, double opacity,
                       const Paint& paint) {
    QRect box;
    if (!deviceBox(p, bounds, box)) {
        paintDirect(p, opacity, paint);
        return;
    }
    // The sub-pixel offset and scale are part of what the picture looks like.
    const QTransform& T = p.deviceTransform();
    char where[96];
    std::snprintf(where, sizeof where, "@%.4f,%.4f,%.4f,%.4f", T.m11(), T.m22(),
                  T.map(QPointF(bounds.minX(), bounds.minY())).x(),
                  T.map(QPointF(bounds.minX(), bounds.minY())).y());
    const std::string full = key + where;
    auto it = sprites_.find(full);
    if (it == sprites_.end()) {
        if (sprites_.size() >= kMaxSprites) sprites_.clear();
        Sprite sprite;
        sprite.image = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
        sprite.origin = box.topLeft();
        paintInto(sprite.image, p, box, paint);
        it = sprites_.emplace(full, std::move(sprite)).first;
    }
    composite(p, it->second.image, it->second.origin, opacity);
}

void SpriteCache::layer(QPainter& p, const Rect& bounds, double opacity, const Paint& paint) {
    QRect box;
    if (!deviceBox(p, bounds, box)) {
        paintDirect(p, opacity, paint);
        return;
    }
    paintInto(scratch_, p, box, paint);
    p.save();
    paint::useDevicePixels(p);
    p.setOpacity(p.opacity() * opacity);
    paint::drawImageBands(p, box.topLeft(), scratch_, QRect(QPoint(0, 0), box.size()));
    p.restore();
}

SpriteCache& liveSprites() {
    static SpriteCache cache;
    return cache;
}

} // namespace padloom
