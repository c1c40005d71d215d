#include "input/X11Desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace padloom {

namespace {

/// Source indication of an activation request: 2 = a pager or similar tool acting for the
/// user, which window managers honour without focus-stealing prevention.
constexpr std::uint32_t kSourcePager = 2;

} // namespace

std::unique_ptr<X11Desktop> X11Desktop::connect(const char* display) {
    const char* name = display ? display : std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    xcb_connection_t* c = xcb_connect(name, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<X11Desktop>(new X11Desktop(c));
}

X11Desktop::X11Desktop(xcb_connection_t* connection) : connection_(connection) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    activeAtom_ = atom("_NET_ACTIVE_WINDOW");
    pidAtom_ = atom("_NET_WM_PID");
}

X11Desktop::~X11Desktop() {
    xcb_disconnect(connection_);
}

std::uint32_t X11Desktop::atom(const char* name) {
    auto cookie =
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const std::uint32_t a = reply->atom;
    std::free(reply);
    return a;
}

std::optional<std::uint32_t> X11Desktop::cardinal(Window window, std::uint32_t property,
                                                  std::uint32_t type) {
    if (property == XCB_ATOM_NONE) return std::nullopt;
    auto cookie = xcb_get_property(connection_, 0, window, property, type, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::uint32_t> value;
    if (reply->type == type && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, xcb_get_property_value(reply), sizeof v);
        value = v;
    }
    std::free(reply);
    return value;
}

std::optional<FocusDesktop::Window> X11Desktop::activeWindow() {
    const auto w = cardinal(root_, activeAtom_, XCB_ATOM_WINDOW);
    if (!w || *w == XCB_WINDOW_NONE) return std::nullopt;
    return *w;
}

std::optional<std::int64_t> X11Desktop::processOf(Window window) {
    const auto pid = cardinal(window, pidAtom_, XCB_ATOM_CARDINAL);
    if (!pid) return std::nullopt;
    return static_cast<std::int64_t>(*pid);
}

void X11Desktop::activate(Window window) {
    if (activeAtom_ == XCB_ATOM_NONE) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = activeAtom_;
    message.data.data32[0] = kSourcePager;
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(connection_, 0, root_,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
}

} // namespace padloom
