#pragma once

#include "core/Geometry.h"

#include <QImage>
#include <QPainter>
#include <QPoint>

#include <functional>
#include <string>
#include <unordered_map>

namespace padloom {

/// Small pictures painted offscreen at device resolution and composited onto the canvas.
///
/// The raster engine hands every translucent fill of more than about a hundred spans to a
/// thread pool and waits for it; for the live layer's rings and pointers that hand-off costs
/// several times the fill itself. A shape painted once into an image (`draw`), or painted
/// opaque and composited at its opacity (`layer`), is one plain image blend instead. The
/// pictures are aligned to the canvas's device pixels, including the shape's sub-pixel
/// offset, so they match drawing the shape directly. main thread only.
class SpriteCache {
  public:
    using Paint = std::function<void(QPainter&)>;

    /// Composites the picture that `paint` draws inside `bounds` (points, in `p`'s user
    /// space) at `opacity`, painting it only when `key` has no picture yet at this device
    /// position. `key` must name everything the picture depends on besides the position.
    void draw(QPainter& p, const std::string& key, const Rect& bounds, double opacity,
              const Paint& paint);

    /// Paints `paint` (drawn inside `bounds`) into a scratch picture and composites it at
    /// `opacity`: the same as painting it at that opacity for any shape that does not
    /// overlap itself.
    void layer(QPainter& p, const Rect& bounds, double opacity, const Paint& paint);

    /// Pictures held.
    std::size_t size() const { return sprites_.size(); }

  private:
    struct Sprite {
        QImage image;
        QPoint origin; // device pixel of the image's top-left corner
    };
    // The device-pixel box of `bounds`, or nothing when `p` rotates or shears.
    static bool deviceBox(const QPainter& p, const Rect& bounds, QRect& box);
    static void paintInto(QImage& image, const QPainter& p, const QRect& box, const Paint& paint);
    static void composite(QPainter& p, const QImage& image, QPoint origin, double opacity);

    std::unordered_map<std::string, Sprite> sprites_;
    QImage scratch_;
};

/// The live layer's cache, shared by its drawing members. main thread only
SpriteCache& liveSprites();

} // namespace padloom
