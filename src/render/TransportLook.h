#pragma once
// Measurements the round transport buttons share, points or fractions of their radius.

#include "render/Theme.h"

namespace padloom::transport {

inline constexpr double kRingInset = 1.5;    // the ring inside the button's edge
inline constexpr double kRingWidth = 2;
inline constexpr double kCaptionSize = 0.36; // of the radius
/// The shade over a held button.
inline QColor pressed() { return Theme::alpha(Qt::black, 0.25); }

} // namespace padloom::transport
