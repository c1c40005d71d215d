#pragma once
// Drawing helpers the controls' live parts share: cached rings and discs, translucent radial
// lines, restored rounded corners, the finger glow and the meters' level scale.

#include "core/Geometry.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace padloom::live {

/// A circle of radius r about c stroked `width` wide in `color`, from a cached picture.
void cachedRing(QPainter& p, Point c, double r, const QColor& color, double width,
                double opacity = 1);
/// A disc of radius r about c in `color`, from a cached picture.
void cachedDisc(QPainter& p, Point c, double r, const QColor& color);
/// A translucent radial line with rounded caps, painted opaque and composited at `opacity`.
void radialLine(QPainter& p, Point c, double a, double r0, double r1, const QColor& color,
                double width, double opacity);
/// Covers what was drawn inside `band` but outside `r`'s rounded corners with `color`, the
/// colour the static layer shows around `r`.
void restoreCorners(QPainter& p, const Rect& r, double radius, const Rect& band,
                    const QColor& color);
/// A finger's glow at device resolution `scale` for a finger marker of radius r0.
const QImage& glowImage(double r0, double scale);
/// A level's place on a meter, 0 (−42 dB and below) to 1 (+3 dB).
double meterFraction(double level);
/// `v` rounded half away from zero.
long long roundHalfAway(double v);

} // namespace padloom::live
