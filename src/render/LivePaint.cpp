// Drawing helpers shared by the controls' live parts.
#include "render/LivePaint.h"

#include "render/Paint.h"
#include "render/SpriteCache.h"

#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <vector>

namespace padloom::live {
namespace {

SpriteCache& sprites() { return liveSprites(); }

} // namespace

constexpr double kMeterFloorDb = -42, kMeterTopDb = 3; // an empty and a full meter
constexpr double kSilent = 0.0001;                      // levels at or below read empty

double meterFraction(double v) {
    if (v <= kSilent) return 0;
    return std::clamp((20 * std::log10(v) - kMeterFloorDb) / (kMeterTopDb - kMeterFloorDb), 0.0, 1.0);
}

long long roundHalfAway(double v) {
    return static_cast<long long>(std::round(v));
}

// A circle of radius r about c stroked `width` wide in `color`, from a cached picture.
void cachedRing(QPainter& p, Point c, double r, const QColor& color, double width,
                double opacity) {
    char key[80];
    std::snprintf(key, sizeof key, "ring %.4f %.4f %08x", r, width, color.rgba());
    const double m = r + width;
    sprites().draw(p, key, {c.x - m, c.y - m, 2 * m, 2 * m}, opacity, [&](QPainter& q) {
        // Centred on the picture's own copy of the position, so only r and width matter.
        paint::ring(q, c, r, color, width);
    });
}

// A disc of radius r about c in `color`, from a cached picture.
void cachedDisc(QPainter& p, Point c, double r, const QColor& color) {
    char key[64];
    std::snprintf(key, sizeof key, "disc %.4f %08x", r, color.rgba());
    sprites().draw(p, key, {c.x - r, c.y - r, 2 * r, 2 * r}, 1,
                   [&](QPainter& q) { paint::disc(q, c, r, color); });
}

// A finger's glow at device resolution `scale`: a disc of radius 1.2·r0 in white at 0.22,
// blurred with a Gaussian of standard deviation 0.8·r0, centred on the image's middle pixel.
// Built once per size; the canvas has no blur filter of its own.
const QImage& glowImage(double r0, double scale) {
    static double cachedR0 = -1, cachedScale = -1;
    static QImage image;
    if (r0 == cachedR0 && scale == cachedScale) return image;
    const double sigma = 0.8 * r0 * scale;
    const double radius = 1.2 * r0 * scale;
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    const int half = static_cast<int>(std::ceil(radius)) + reach + 1;
    const int n = 2 * half + 1;
    // Coverage of the sharp disc, sampled 4 × 4 per pixel.
    std::vector<double> cover(static_cast<std::size_t>(n) * n, 0.0), blurred(cover.size(), 0.0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = x - half + (sx + 0.5) / 4 - 0.5,
                                 dy = y - half + (sy + 0.5) / 4 - 0.5;
                    inside += dx * dx + dy * dy <= radius * radius;
                }
            }
            cover[static_cast<std::size_t>(y) * n + x] = inside / 16.0;
        }
    }
    std::vector<double> kernel(static_cast<std::size_t>(2 * reach + 1));
    double sum = 0;
    for (int k = -reach; k <= reach; ++k)
        sum += kernel[static_cast<std::size_t>(k + reach)] =
            std::exp(-0.5 * k * k / (sigma * sigma));
    for (double& k : kernel)
        k /= sum;
    // Separable: rows into `blurred`, then columns back into `cover`.
    const auto at = [n](std::vector<double>& v, int x, int y) -> double& {
        return v[static_cast<std::size_t>(y) * n + x];
    };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            double acc = 0;
            for (int k = -reach; k <= reach; ++k) {
                if (x + k >= 0 && x + k < n)
                    acc += kernel[static_cast<std::size_t>(k + reach)] * at(cover, x + k, y);
            }
            at(blurred, x, y) = acc;
        }
    }
    image = QImage(n, n, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < n; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < n; ++x) {
            double acc = 0;
            for (int k = -reach; k <= reach; ++k) {
                if (y + k >= 0 && y + k < n)
                    acc += kernel[static_cast<std::size_t>(k + reach)] * at(blurred, x, y + k);
            }
            const int v = static_cast<int>(std::lround(255 * 0.22 * acc)); // white, premultiplied
            row[x] = qRgba(v, v, v, v);
        }
    }
    cachedR0 = r0;
    cachedScale = scale;
    return image;
}

// Covers what was drawn inside `band` but outside `r`'s rounded corners with `color`, the
// colour the static layer shows around `r`: a rectangle clip plus this is much cheaper than
// clipping to the rounded shape.
void restoreCorners(QPainter& p, const Rect& r, double radius, const Rect& band,
                    const QColor& color) {
    char key[128];
    std::snprintf(key, sizeof key, "corners %.4f %.4f %.4f %.4f %.4f %.4f %08x", r.width(),
                  r.height(), radius, band.minX() - r.minX(), band.minY() - r.minY(), band.width(),
                  color.rgba());
    sprites().draw(p, key, band, 1, [&](QPainter& q) {
        QPainterPath outside;
        outside.addRect(qt(band));
        q.fillPath(outside.subtracted(paint::rounded(r, radius)), color);
    });
}

// A translucent radial line with rounded caps, painted opaque and composited at its opacity.
void radialLine(QPainter& p, Point c, double a, double r0, double r1, const QColor& color,
                double width, double opacity) {
    QPainterPath path;
    paint::addRadial(path, c, a, r0, r1);
    const QRectF b = path.boundingRect().adjusted(-width, -width, width, width);
    sprites().layer(p, {b.x(), b.y(), b.width(), b.height()}, opacity,
                    [&](QPainter& q) { q.strokePath(path, paint::pen(color, width, true)); });
}

} // namespace padloom::live
