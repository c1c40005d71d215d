#pragma once

#include "input/FocusReturn.h"

#include <cstdint>
#include <memory>

struct xcb_connection_t;

namespace padloom {

/// The X11 desktop through the window manager's EWMH hints: _NET_ACTIVE_WINDOW on the root
/// window names the active window, _NET_WM_PID its process, and a _NET_ACTIVE_WINDOW client
/// message asks the window manager to activate a window. main thread only
class X11Desktop : public FocusDesktop {
  public:
    /// Connects to `display` ($DISPLAY when null); nothing when there is no X display.
    static std::unique_ptr<X11Desktop> connect(const char* display = nullptr);
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    std::optional<Window> activeWindow() override;
    std::optional<std::int64_t> processOf(Window window) override;
    void activate(Window window) override;

  private:
    explicit X11Desktop(xcb_connection_t* connection);
    std::uint32_t atom(const char* name);
    std::optional<std::uint32_t> cardinal(Window window, std::uint32_t property,
                                          std::uint32_t type);

    xcb_connection_t* connection_;
    std::uint32_t root_ = 0;
    std::uint32_t activeAtom_ = 0;
    std::uint32_t pidAtom_ = 0;
};

} // namespace padloom
