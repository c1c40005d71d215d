#include "input/HotKey.h"

#include "core/Executor.h"

#include <thread>
#include <chrono>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace padloom {

namespace {

constexpr std::uint32_t kKeysymAltL = 0xffe9;
constexpr std::uint32_t kKeysymAltR = 0xffea;
constexpr std::uint32_t kKeysymNumLock = 0xff7f;
constexpr std::uint8_t kResponseTypeMask = 0x7f; // the top bit marks sent events
constexpr std::uint16_t kMod1 = 1u << 3;

/// The core keyboard mapping: for each keycode from `first`, `perKeycode` keysyms.
struct KeyboardMap {
    std::uint8_t first = 0;
    int perKeycode = 0;
    std::vector<std::uint32_t> keysyms;

    std::vector<std::uint8_t> keycodesFor(std::uint32_t keysym, int columns) const {
        std::vector<std::uint8_t> out;
        if (perKeycode <= 0) return out;
        const std::size_t count = keysyms.size() / static_cast<std::size_t>(perKeycode);
        for (std::size_t k = 0; k < count; ++k) {
            for (int c = 0; c < perKeycode && c < columns; ++c) {
                if (keysyms[k * static_cast<std::size_t>(perKeycode) +
                            static_cast<std::size_t>(c)] == keysym) {
                    out.push_back(static_cast<std::uint8_t>(first + k));
                    break;
                }
            }
        }
        return out;
    }
};

KeyboardMap readKeyboardMap(xcb_connection_t* c) {
    KeyboardMap map;
    const xcb_setup_t* setup = xcb_get_setup(c);
    map.first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto cookie = xcb_get_keyboard_mapping(c, setup->min_keycode, count);
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(c, cookie, nullptr);
    if (!reply) return map;
    map.perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int n = xcb_get_keyboard_mapping_keysyms_length(reply);
    map.keysyms.assign(syms, syms + n);
    std::free(reply);
    return map;
}

/// The modifier mask whose keys include any of `keycodes`; 0 when none does.
std::uint16_t modifierHolding(xcb_connection_t* c, const std::vector<std::uint8_t>& keycodes) {
    auto cookie = xcb_get_modifier_mapping(c);
    xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(c, cookie, nullptr);
    if (!reply) return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int per = reply->keycodes_per_modifier;
    std::uint16_t mask = 0;
    for (int m = 0; m < 8 && mask == 0; ++m) {
        for (int i = 0; i < per; ++i) {
            const xcb_keycode_t k = codes[m * per + i];
            for (const auto want : keycodes) {
                if (k != 0 && k == want) mask = static_cast<std::uint16_t>(1u << m);
            }
        }
    }
    std::free(reply);
    return mask;
}

} // namespace

bool HotKey::supported(const char* sessionType, const char* waylandDisplay, const char* display) {
    if (sessionType && std::strcmp(sessionType, "wayland") == 0) return false;
    if (waylandDisplay && *waylandDisplay) return false;
    return display && *display;
}

std::unique_ptr<HotKey> HotKey::registerKey(std::uint32_t keysym, std::uint16_t modifiers,
                                            Executor& executor, std::function<void()> action,
                                            const char* display, bool checkSession) {
    const char* name = display ? display : std::getenv("DISPLAY");
    if (checkSession &&
        !supported(std::getenv("XDG_SESSION_TYPE"), std::getenv("WAYLAND_DISPLAY"), name)) {
        return nullptr;
    }
    if (!name || !*name) return nullptr;
    xcb_connection_t* c = xcb_connect(name, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<HotKey> key(new HotKey(c, executor, std::move(action)));
    if (!key->grab(keysym, modifiers)) {
        // A program that let the combination go a moment ago (a Padloom that just quit) may
        // not be fully torn down by the server yet; one more try a little later settles that
        // without fighting a program that really holds it.
        key->ungrabAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!key->grab(keysym, modifiers)) return nullptr;
    }
    return key;
}

HotKey::HotKey(xcb_connection_t* connection, Executor& executor, std::function<void()> action)
    : connection_(connection), executor_(executor),
      action_(std::make_shared<std::function<void()>>(std::move(action))) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

HotKey::~HotKey() {
    ungrabAll();
    xcb_disconnect(connection_);
}

void HotKey::ungrabAll() {
    for (const auto k : keycodes_) {
        for (const auto m : grabbed_)
            xcb_ungrab_key(connection_, k, root_, m);
    }
    // A round trip makes sure the server has dropped the grabs before this returns, so a
    // new registration right after cannot find them still held.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

bool HotKey::grab(std::uint32_t keysym, std::uint16_t modifiers) {
    const KeyboardMap map = readKeyboardMap(connection_);
    // The unshifted and shifted columns of the first group first; any column after that.
    keycodes_ = map.keycodesFor(keysym, 2);
    if (keycodes_.empty()) keycodes_ = map.keycodesFor(keysym, map.perKeycode);
    if (keycodes_.empty()) return false;

    std::uint16_t alt = 0;
    if (modifiers & kAlt) {
        alt = modifierHolding(connection_, map.keycodesFor(kKeysymAltL, map.perKeycode));
        if (alt == 0)
            alt = modifierHolding(connection_, map.keycodesFor(kKeysymAltR, map.perKeycode));
        if (alt == 0) alt = kMod1;
    }
    modifiers_ = static_cast<std::uint16_t>((modifiers & ~kAlt) | alt);
    const std::uint16_t numLock =
        modifierHolding(connection_, map.keycodesFor(kKeysymNumLock, map.perKeycode));
    ignored_ = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock);

    // A passive grab matches the modifier state exactly, so Caps Lock and Num Lock each
    // need their own grab.
    grabbed_ = {modifiers_, static_cast<std::uint16_t>(modifiers_ | XCB_MOD_MASK_LOCK)};
    if (numLock != 0 && (modifiers_ & numLock) == 0) {
        grabbed_.push_back(static_cast<std::uint16_t>(modifiers_ | numLock));
        grabbed_.push_back(static_cast<std::uint16_t>(modifiers_ | numLock | XCB_MOD_MASK_LOCK));
    }
    std::vector<xcb_void_cookie_t> cookies;
    for (const auto k : keycodes_) {
        for (const auto m : grabbed_) {
            cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, m, k, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        }
    }
    bool ok = true;
    for (const auto cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            ok = false; // BadAccess: another client holds this combination
            std::free(error);
        }
    }
    return ok;
}

int HotKey::fd() const {
    return xcb_get_file_descriptor(connection_);
}

bool HotKey::isOurKey(std::uint8_t keycode) const {
    for (const auto k : keycodes_) {
        if (k == keycode) return true;
    }
    return false;
}

bool HotKey::matches(std::uint8_t keycode, std::uint16_t state) const {
    const auto relevant = static_cast<std::uint16_t>(state & ~ignored_ & 0xff);
    return isOurKey(keycode) && relevant == modifiers_;
}

void HotKey::dispatch() {
    xcb_generic_event_t* event = xcb_poll_for_event(connection_);
    while (event) {
        xcb_generic_event_t* following = nullptr;
        const std::uint8_t type = event->response_type & kResponseTypeMask;
        if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            if (matches(press->detail, press->state) && !held_) {
                held_ = true;
                executor_.post([action = action_] { (*action)(); });
            }
        } else if (type == XCB_KEY_RELEASE) {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
            // Auto-repeat sends a release and a press with the same time: the key is still
            // held, and the pair is no new press.
            following = xcb_poll_for_queued_event(connection_);
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(following);
            const bool repeat = following &&
                                (following->response_type & kResponseTypeMask) == XCB_KEY_PRESS &&
                                press->detail == release->detail && press->time == release->time;
            if (repeat) {
                std::free(following);
                following = nullptr;
            } else if (isOurKey(release->detail)) {
                held_ = false;
            }
        }
        std::free(event);
        event = following ? following : xcb_poll_for_event(connection_);
    }
}

} // namespace padloom
