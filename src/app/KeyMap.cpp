#include "app/KeyMap.h"

#include <utility>

namespace padloom::KeyMap {
namespace {

// evdev code (linux/input-event-codes.h) → ANSI virtual key code, for the main block of a
// keyboard. Keys missing here reach no command.
constexpr std::pair<std::uint32_t, std::uint16_t> kEvdevToVirtual[] = {
    {1, 53}, // esc
    {2, 18},
    {3, 19},
    {4, 20},
    {5, 21},
    {6, 23},
    {7, 22},
    {8, 26},
    {9, 28},
    {10, 25},
    {11, 29}, // 1 2 3 4 5 6 7 8 9 0
    {12, 27}, // minus
    {13, 24}, // equal
    {14, 51}, // backspace, the Mac's delete
    {15, 48}, // tab
    {16, 12},
    {17, 13},
    {18, 14},
    {19, 15},
    {20, 17},
    {21, 16},
    {22, 32},
    {23, 34},
    {24, 31},
    {25, 35}, // Q W E R T Y U I O P
    {26, 33},
    {27, 30}, // [ ]
    {28, 36}, // enter, the Mac's return
    {39, 41}, // semicolon
    {40, 39}, // apostrophe
    {41, 50}, // grave
    {43, 42}, // backslash
    {30, 0},
    {31, 1},
    {32, 2},
    {33, 3},
    {34, 5},
    {35, 4},
    {36, 38},
    {37, 40},
    {38, 37},
    // A S D F G H J K L
    {44, 6},
    {45, 7},
    {46, 8},
    {47, 9},
    {48, 11},
    {49, 45},
    {50, 46}, // Z X C V B N M
    {51, 43}, // comma
    {52, 47}, // period
    {53, 44}, // slash
    {57, 49}, // space
    {59, 122},
    {60, 120},
    {61, 99},
    {62, 118},
    {63, 96},
    {64, 97},
    {65, 98},
    {66, 100}, // F1 … F8
};

} // namespace

std::optional<std::uint16_t> fromEvdev(std::uint32_t code) {
    for (const auto& [evdev, key] : kEvdevToVirtual) {
        if (evdev == code) return key;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> fromScanCode(std::uint32_t scanCode) {
    if (scanCode < kScanCodeOffset) return std::nullopt;
    return fromEvdev(scanCode - kScanCodeOffset);
}

std::optional<ControlID> buttonKey(std::uint16_t virtualKey) {
    switch (virtualKey) {
    case Key::a:
        return ControlID::cue(0);
    case Key::s:
        return ControlID::play(0);
    case Key::d:
        return ControlID::sync(0);
    case Key::q:
        return ControlID::loop(0);
    case Key::k:
        return ControlID::cue(1);
    case Key::l:
        return ControlID::play(1);
    case Key::j:
        return ControlID::sync(1);
    case Key::i:
        return ControlID::loop(1);
    default:
        return std::nullopt;
    }
}

std::optional<HotCueKey> hotCueKey(std::uint16_t virtualKey) {
    constexpr std::uint16_t keys[] = {Key::f1, Key::f2, Key::f3, Key::f4, Key::f5, Key::f6, Key::f7, Key::f8};
    for (int i = 0; i < 8; ++i) {
        if (keys[i] == virtualKey) return HotCueKey{i / 4, i % 4};
    }
    return std::nullopt;
}

} // namespace padloom::KeyMap
