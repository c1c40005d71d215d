// Presses keys on a Wayland compositor through the virtual-keyboard protocol, by evdev code,
// with a US keymap, so the program under test sees the physical key positions a real keyboard
// would give it. Usage: padloom-test-keys [CHORD...]   where a CHORD is evdev codes joined by
// '+', pressed in order and released in reverse (29+56+20 is control+alt+T). Without
// arguments it reads one chord a line from standard input and answers each with "ok" once
// the compositor has taken it, keeping its keyboard for the whole session: a client binds
// its keyboard when the seat first has one, so a keyboard made only for one key would come
// and go before the client is listening.
// The protocol's two interfaces are small enough to describe here by hand.
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

extern const wl_interface virtualKeyboard;

const wl_interface* kTypes[] = {nullptr, nullptr, nullptr, nullptr, &wl_seat_interface,
                                &virtualKeyboard};
const wl_message kKeyboardRequests[] = {
    {"keymap", "uhu", kTypes},
    {"key", "uuu", kTypes},
    {"modifiers", "uuuu", kTypes},
    {"destroy", "", kTypes},
};
const wl_message kManagerRequests[] = {{"create_virtual_keyboard", "on", kTypes + 4}};
const wl_interface virtualKeyboard = {"zwp_virtual_keyboard_v1", 1, 4, kKeyboardRequests, 0,
                                      nullptr};
const wl_interface keyboardManager = {"zwp_virtual_keyboard_manager_v1", 1, 1, kManagerRequests,
                                      0, nullptr};

constexpr std::uint32_t kKeymapFormatXkb = 1;
constexpr std::uint32_t kPressed = 1, kReleased = 0;
enum Request : std::uint32_t {
    keymapRequest = 0,
    keyRequest = 1,
    modifiersRequest = 2,
    destroyRequest = 3
};

/// The compositor takes the modifier state from the client, not from its keys: the real
/// modifier bits of the keymap below (Shift 0, Control 2, Mod1 = Alt 3, Mod4 = Super 6).
std::uint32_t modifierBit(std::uint32_t code) {
    switch (code) {
    case 42: case 54: return 1u << 0;   // shift
    case 29: case 97: return 1u << 2;   // control
    case 56: case 100: return 1u << 3;  // alt
    case 125: case 126: return 1u << 6; // super
    default: return 0;
    }
}

const char kKeymap[] = "xkb_keymap {\n"
                       "  xkb_keycodes { include \"evdev+aliases(qwerty)\" };\n"
                       "  xkb_types { include \"complete\" };\n"
                       "  xkb_compat { include \"complete\" };\n"
                       "  xkb_symbols { include \"pc+us+inet(evdev)\" };\n"
                       "};\n";

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat) {
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, keyboardManager.name) == 0) {
        g->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &keyboardManager, 1));
    }
}
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {global, globalRemove};

} // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "padloom-test-keys: no Wayland display\n");
        return 1;
    }
    Globals g;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &g);
    wl_display_roundtrip(display);
    if (!g.seat || !g.manager) {
        std::fprintf(stderr, "padloom-test-keys: the compositor has no virtual keyboards\n");
        return 1;
    }
    auto* keyboard = wl_proxy_marshal_flags(g.manager, 0, &virtualKeyboard, 1, 0, g.seat, nullptr);

    const int fd = memfd_create("padloom-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, kKeymap, sizeof kKeymap) != static_cast<ssize_t>(sizeof kKeymap)) {
        std::fprintf(stderr, "padloom-test-keys: no keymap file\n");
        return 1;
    }
    wl_proxy_marshal_flags(keyboard, keymapRequest, nullptr, 1, 0, kKeymapFormatXkb, fd,
                           static_cast<std::uint32_t>(sizeof kKeymap));
    close(fd);
    wl_display_roundtrip(display);

    std::uint32_t time = 1;
    const auto press = [&](const char* text) {
        std::vector<std::uint32_t> chord;
        for (const char* p = text; *p;) {
            char* end = nullptr;
            const unsigned long code = std::strtoul(p, &end, 10);
            if (end == p) break; // not a number: the chord ends here
            chord.push_back(static_cast<std::uint32_t>(code));
            p = *end == '+' ? end + 1 : end;
        }
        std::uint32_t held = 0;
        const auto key = [&](std::uint32_t code, std::uint32_t state) {
            wl_proxy_marshal_flags(keyboard, keyRequest, nullptr, 1, 0, time++, code, state);
            if (const std::uint32_t bit = modifierBit(code)) {
                held = state == kPressed ? held | bit : held & ~bit;
                wl_proxy_marshal_flags(keyboard, modifiersRequest, nullptr, 1, 0, held, 0u, 0u, 0u);
            }
        };
        for (const auto code : chord)
            key(code, kPressed);
        for (auto it = chord.rbegin(); it != chord.rend(); ++it)
            key(*it, kReleased);
        return wl_display_roundtrip(display) >= 0;
    };
    bool ok = true;
    if (argc > 1) {
        for (int i = 1; i < argc && ok; ++i)
            ok = press(argv[i]);
    } else {
        std::printf("ready\n");
        std::fflush(stdout);
        char line[256];
        while (ok && std::fgets(line, sizeof line, stdin)) {
            line[std::strcspn(line, "\r\n")] = '\0';
            ok = press(line);
            std::printf(ok ? "ok\n" : "failed\n");
            std::fflush(stdout);
        }
    }
    if (!ok) {
        std::fprintf(stderr, "padloom-test-keys: the compositor closed the connection\n");
        return 1;
    }
    wl_proxy_marshal_flags(keyboard, destroyRequest, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
