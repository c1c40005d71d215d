#pragma once

#include <QSize>

/// The main window's size on a given screen. A window opens at its preferred size where the
/// screen has room for it, else at the largest size that fits the screen's free area; below
/// the least size the surface is drawn scaled down, so that it stays whole on a small screen
/// or at a large scale factor. Sizes in points (device-independent pixels).
namespace padloom::WindowFit {

struct Fit {
    QSize size;    ///< the window's size, frame not counted
    QSize minimum; ///< the least size the user may make it
};

/// The size for a screen whose free area (without panels and docks) is `available`, when the
/// window manager's frame takes `frame` (title bar and borders together).
Fit fit(QSize available, QSize frame, QSize preferred, QSize least);

/// The share the drawn surface is shrunk to in a content area of `content`, whose least
/// unscaled size is `least`: 1 when it fits, else the largest share that keeps it whole.
double surfaceScale(QSizeF content, QSizeF least);

} // namespace padloom::WindowFit
