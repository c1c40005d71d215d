#pragma once

#include "core/ControlID.h"

#include <cstdint>
#include <optional>

/// Keys by physical position. The key map is written in the virtual key codes of an ANSI
/// keyboard (A is 0, S is 1, …), whatever the layout prints on the keycaps; the platform
/// reports a key's position as its evdev code (Qt's native scan code on X11 and Wayland is
/// the evdev code + 8), translated here in one table.
namespace padloom::KeyMap {

/// Virtual key codes of the keys the window reacts to.
namespace Key {
inline constexpr std::uint16_t a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, z = 6, x = 7, c = 8, v = 9;
inline constexpr std::uint16_t q = 12, w = 13, e = 14, r = 15, y = 16, t = 17;
inline constexpr std::uint16_t equal = 24, minus = 27, o = 31, u = 32, i = 34, p = 35;
inline constexpr std::uint16_t returnKey = 36, l = 37, j = 38, k = 40, slash = 44, n = 45, m = 46;
inline constexpr std::uint16_t deleteKey = 51, escape = 53;
inline constexpr std::uint16_t three = 20, four = 21, five = 23, six = 22;
inline constexpr std::uint16_t seven = 26, eight = 28, nine = 25, zero = 29;
inline constexpr std::uint16_t quote = 39, semicolon = 41, backslash = 42, comma = 43;
inline constexpr std::uint16_t period = 47, grave = 50;
inline constexpr std::uint16_t leftBracket = 33, rightBracket = 30;
inline constexpr std::uint16_t b = 11;
inline constexpr std::uint16_t one = 18, two = 19;
inline constexpr std::uint16_t f1 = 122, f2 = 120, f3 = 99, f4 = 118, f5 = 96, f6 = 97, f7 = 98, f8 = 100;
} // namespace Key

/// Qt's native scan codes on X11 and Wayland are evdev codes plus this offset.
inline constexpr std::uint32_t kScanCodeOffset = 8;

/// The virtual key code of the key at evdev code `code`; nothing for keys without one.
std::optional<std::uint16_t> fromEvdev(std::uint32_t code);
/// The virtual key code of a native scan code (evdev + 8); nothing for 0 or unknown keys.
std::optional<std::uint16_t> fromScanCode(std::uint32_t scanCode);
/// The deck button a key presses while held (A S D Q for deck 1, K L J I for deck 2).
std::optional<ControlID> buttonKey(std::uint16_t virtualKey);

/// A deck's hot cue key: which deck and slot (0…3).
struct HotCueKey {
    int deck = 0;
    int slot = 0;
};
/// The hot cue a key stands for (F1–F4 deck 1, F5–F8 deck 2).
std::optional<HotCueKey> hotCueKey(std::uint16_t virtualKey);

} // namespace padloom::KeyMap
