#pragma once

#include "core/Geometry.h"
#include "render/Theme.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <string_view>

namespace padloom {

/// Which point of a text's vertical middle a drawing position names.
enum class Anchor { leading, center, trailing };

/// The width of `text` set in `style`, in points (an empty text measures 0).
double textWidth(std::string_view text, const Theme::TextStyle& style);
/// Draws `text` in `style` and `color` with the anchor's point of its vertical middle at `at`.
void drawLabel(QPainter& p, std::string_view text, Point at, Anchor anchor,
              const Theme::TextStyle& style, const QColor& color);
/// Draws `text` wrapped inside `box` (top-left aligned, word wrap).
void drawWrapped(QPainter& p, std::string_view text, const Rect& box, const Theme::TextStyle& style,
                 const QColor& color);

/// An ARGB image of `width` × `height` points at `scale` pixels per point, cleared to
/// transparent, whose resolution makes one font point one canvas unit.
QImage makeCanvasImage(double width, double height, double scale);

/// Converts geometry to Qt's.
inline QPointF qt(Point p) { return {p.x, p.y}; }
inline QRectF qt(const Rect& r) { return {r.minX(), r.minY(), r.width(), r.height()}; }

} // namespace padloom
