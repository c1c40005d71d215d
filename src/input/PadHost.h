#pragma once

#include "input/PadSurface.h"

#include <string>

namespace padloom {

/// What pad mode asks of the window that shows the surface. The Qt window implements it;
/// tests use a fake. main thread only
class PadHost {
  public:
    virtual ~PadHost() = default;
    /// Whether the view is in a window (pad mode cannot start without one).
    virtual bool hasWindow() const = 0;
    /// The current surface geometry.
    virtual PadSurface surface() const = 0;
    /// Moves the pointer to this surface point, where the platform allows it (X11 does,
    /// Wayland does not; there it does nothing).
    virtual void parkPointer(PadSurface::Point at) = 0;
    /// Hides the pointer over the window.
    virtual void hideCursor() = 0;
    /// Shows it again.
    virtual void showCursor() = 0;
    /// Ends a pointer drag or touch in progress (pad mode takes over the surface).
    virtual void endPointerInteraction(double time) = 0;
    /// Rebuilds the layout at the current size (the pad aspect changed).
    virtual void relayout() = 0;
    /// Whether shift is held on the keyboard now.
    virtual bool shiftHeld() const = 0;
    /// Starts or stops watching a device descriptor for readability; -1 stops.
    virtual void watchDevice(int fd) = 0;
    /// Shows a short explanation to the user (why pad mode did not start).
    virtual void explain(const std::string& text) = 0;
};

} // namespace padloom
