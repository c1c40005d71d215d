#pragma once

#include <cstdint>
#include <optional>

namespace padloom {

class Executor;

/// The desktop as the focus hand-back sees it: which window is in front, whose it is, and a
/// way to bring one forward. X11Desktop implements it over EWMH. main thread only
class FocusDesktop {
  public:
    /// A top-level window of some application.
    using Window = std::uint32_t;
    virtual ~FocusDesktop() = default;
    /// The active window; nothing when none is known.
    virtual std::optional<Window> activeWindow() = 0;
    /// The process that owns a window; nothing when it does not say.
    virtual std::optional<std::int64_t> processOf(Window window) = 0;
    /// Asks the window manager to activate the window.
    virtual void activate(Window window) = 0;
};

/// Remembers the application that was in front when the hot key took the trackpad, and
/// gives focus back to it when pad mode ends. main thread only
class FocusReturn {
  public:
    /// Works on `desktop` for the process `self`; hand-backs are posted to `executor`, so
    /// they happen after the pad-mode change in progress has finished.
    FocusReturn(FocusDesktop& desktop, Executor& executor, std::int64_t self);

    /// Before taking the trackpad: remembers the active window when it belongs to another
    /// process (or says nothing of its owner); forgets when no window is active; keeps what
    /// it had when this program is already in front.
    void remember();
    /// Pad mode ended: when this program is active and a window is remembered, forgets it
    /// and schedules its activation.
    void padModeEnded(bool applicationActive);

    /// The window focus goes back to.
    std::optional<FocusDesktop::Window> returnTo() const { return returnTo_; }

  private:
    FocusDesktop& desktop_;
    Executor& executor_;
    std::int64_t self_;
    std::optional<FocusDesktop::Window> returnTo_;
};

} // namespace padloom
