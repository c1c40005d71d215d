#pragma once
// Small drawing helpers shared by the layers: filled and stroked shapes in canvas points,
// arcs and radial lines in clock angles (clockwise from 12 o'clock).

#include "core/Geometry.h"
#include "render/Typography.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace padloom::paint {

/// The point at clock angle `a` on the circle of radius `r` about `c`.
inline QPointF clockPoint(Point c, double r, double a) {
    return {c.x + r * std::sin(a), c.y - r * std::cos(a)};
}

/// A pen of `width`; `round` gives rounded caps and joins, else butt caps and miter joins.
inline QPen pen(const QColor& color, double width, bool round = false) {
    QPen p(color, width, Qt::SolidLine, round ? Qt::RoundCap : Qt::FlatCap,
           round ? Qt::RoundJoin : Qt::MiterJoin);
    p.setMiterLimit(10);
    return p;
}

/// A dashed pen of `width` with dash and gap lengths in points.
inline QPen dashed(const QColor& color, double width, double dash, double gap) {
    QPen p = pen(color, width);
    // Qt measures dash patterns in pen widths.
    p.setDashPattern({dash / width, gap / width});
    return p;
}

/// Rows per band of `drawImageBands` and `fill`: the raster engine hands a blit or fill of
/// about a hundred spans or more to its thread pool and waits for it, which costs more than
/// the work itself, and a row of an antialiased fill with fractional edges makes three.
constexpr int kBandRows = 30;

/// Fills the rectangle (x, y, w, h), in bands of whole device rows when it is tall: each
/// pixel lies in one band and gets the coverage the whole rectangle would give it.
inline void fill(QPainter& p, double x, double y, double w, double h, const QColor& c) {
    const QTransform& T = p.deviceTransform();
    const double top = T.dy() + y * T.m22();
    const double bottom = top + h * T.m22();
    if (T.type() > QTransform::TxScale || !(T.m22() > 0) || bottom - top <= kBandRows) {
        p.fillRect(QRectF(x, y, w, h), c);
        return;
    }
    double from = y;
    for (int edge = static_cast<int>(std::floor(top)) + kBandRows;; edge += kBandRows) {
        const bool last = edge >= bottom;
        const double to = last ? y + h : (edge - T.dy()) / T.m22();
        p.fillRect(QRectF(x, from, w, to - from), c);
        if (last) break;
        from = to;
    }
}
/// Fills `r` with `c`.
inline void fill(QPainter& p, const Rect& r, const QColor& c) {
    fill(p, r.minX(), r.minY(), r.width(), r.height(), c);
}

/// A rounded rectangle path with corner radius `radius`.
inline QPainterPath rounded(const Rect& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(qt(r), radius, radius);
    return path;
}

/// Fills a rounded rectangle.
inline void fillRounded(QPainter& p, const Rect& r, double radius, const QColor& c) {
    p.fillPath(rounded(r, radius), c);
}

/// Strokes a rounded rectangle.
inline void strokeRounded(QPainter& p, const Rect& r, double radius, const QColor& c, double width) {
    p.strokePath(rounded(r, radius), pen(c, width));
}

/// The circle of radius `r` about `c` as a path.
inline QPainterPath circle(Point c, double r) {
    QPainterPath path;
    path.addEllipse(QPointF(c.x, c.y), r, r);
    return path;
}

/// Fills a disc.
inline void disc(QPainter& p, Point c, double r, const QColor& color) {
    p.fillPath(circle(c, r), color);
}

/// Strokes a circle.
inline void ring(QPainter& p, Point c, double r, const QColor& color, double width) {
    p.strokePath(circle(c, r), pen(color, width));
}

/// Adds to `path` the arc of radius `r` about `c` from clock angle `a0` clockwise to `a1`.
inline void addArc(QPainterPath& path, Point c, double r, double a0, double a1) {
    constexpr double kDegrees = 180.0 / std::numbers::pi;
    path.moveTo(clockPoint(c, r, a0));
    path.arcTo(QRectF(c.x - r, c.y - r, 2 * r, 2 * r), 90.0 - a0 * kDegrees, -(a1 - a0) * kDegrees);
}

/// Strokes the arc from clock angle `a0` clockwise to `a1` with rounded caps.
inline void arc(QPainter& p, Point c, double r, double a0, double a1, const QColor& color,
                double width) {
    QPainterPath path;
    addArc(path, c, r, a0, a1);
    p.strokePath(path, pen(color, width, true));
}

/// Adds the radial segment at clock angle `a` from radius `r0` to `r1`.
inline void addRadial(QPainterPath& path, Point c, double a, double r0, double r1) {
    path.moveTo(clockPoint(c, r0, a));
    path.lineTo(clockPoint(c, r1, a));
}

/// Adds a straight line.
inline void addLine(QPainterPath& path, Point a, Point b) {
    path.moveTo(qt(a));
    path.lineTo(qt(b));
}

/// Strokes a straight line with rounded caps.
inline void line(QPainter& p, Point a, Point b, const QColor& color, double width) {
    QPainterPath path;
    addLine(path, a, b);
    p.strokePath(path, pen(color, width, true));
}

/// Makes the painter's user space the device's own pixels (its top-left pixel at the
/// origin), whatever transform the target adds: a widget's offset inside its window and
/// the screen's device pixel ratio are part of the device transform, not of the world
/// transform, so resetting the world transform alone would apply them a second time.
/// Only for painters whose device transform is a plain scale and translation.
inline void useDevicePixels(QPainter& p) {
    p.setWorldTransform(p.deviceTransform().inverted() * p.worldTransform());
}

/// Draws `source` of `image` with its top-left corner at `at`, in the painter's user space
/// (device pixels after `useDevicePixels`), as bands of `kBandRows` rows.
inline void drawImageBands(QPainter& p, QPoint at, const QImage& image, const QRect& source) {
    for (int y = 0; y < source.height(); y += kBandRows) {
        const int rows = std::min(kBandRows, source.height() - y);
        p.drawImage(QPoint(at.x(), at.y() + y), image,
                    QRect(source.x(), source.y() + y, source.width(), rows));
    }
}

/// A key chip: a rounded rectangle outline with a centred key letter.
void keyChip(QPainter& p, const Rect& r, const char* key);

} // namespace padloom::paint
