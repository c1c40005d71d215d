#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace padloom {

class Executor;

/// One global hot key on X11: a passive key grab on the root window, so the key reaches this
/// program whichever application is in front. Pressing it only schedules the action on the
/// main thread through the executor. On Wayland, or without an X display, there is none.
/// main thread only
class HotKey {
  public:
    /// Modifier bits, as X11 names them.
    static constexpr std::uint16_t kShift = 1u << 0;
    static constexpr std::uint16_t kControl = 1u << 2;
    /// Stands for whichever modifier Alt is mapped to (Mod1 on nearly every keymap).
    static constexpr std::uint16_t kAlt = 1u << 3;
    /// The keysym of the T key.
    static constexpr std::uint32_t kKeysymT = 0x74;

    /// Whether this session can have a global hot key: an X display and not a Wayland
    /// session (there an X grab would only see X windows).
    static bool supported(const char* sessionType, const char* waylandDisplay, const char* display);
    /// Registers `keysym` with `modifiers` on `display` ($DISPLAY when null), posting
    /// `action` to `executor` on each press. Nothing (quietly) when the session is not
    /// supported, the display cannot be reached, no key types the keysym, or another program
    /// holds the combination. `checkSession` false skips the Wayland test (tests use Xvfb).
    static std::unique_ptr<HotKey> registerKey(std::uint32_t keysym, std::uint16_t modifiers,
                                               Executor& executor, std::function<void()> action,
                                               const char* display = nullptr,
                                               bool checkSession = true);
    ~HotKey();
    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    /// The X connection's descriptor, to watch for readability.
    int fd() const;
    /// Handles every X event waiting; each new press of the key posts the action.
    void dispatch();

  private:
    /// Releases every grab this key made and waits until the server has done so.
    void ungrabAll();
    HotKey(xcb_connection_t* connection, Executor& executor, std::function<void()> action);
    bool grab(std::uint32_t keysym, std::uint16_t modifiers);
    bool isOurKey(std::uint8_t keycode) const;
    bool matches(std::uint8_t keycode, std::uint16_t state) const;

    xcb_connection_t* connection_;
    Executor& executor_;
    std::shared_ptr<std::function<void()>> action_; ///< shared with posted calls
    std::uint32_t root_ = 0;
    std::vector<std::uint8_t> keycodes_;
    std::uint16_t modifiers_ = 0;        ///< the real X modifier mask (Alt resolved)
    std::uint16_t ignored_ = 0;          ///< Caps Lock and Num Lock, which must not matter
    std::vector<std::uint16_t> grabbed_; ///< the masks grabbed on each keycode
    bool held_ = false;                  ///< the key is down (auto-repeat presses are not new)
};

} // namespace padloom
