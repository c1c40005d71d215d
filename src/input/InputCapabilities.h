#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace padloom {

/// The event types, codes and properties an input device declares, as the kernel publishes
/// them in sysfs. Reading them needs no access to the device node, so a program can decide
/// what a device is before it opens anything.
struct InputCapabilities {
    std::vector<bool> ev;         ///< event types (EV_*)
    std::vector<bool> key;        ///< key and button codes (KEY_*, BTN_*)
    std::vector<bool> abs;        ///< absolute axes (ABS_*)
    std::vector<bool> properties; ///< device properties (INPUT_PROP_*)
    std::vector<bool> ff;         ///< force-feedback effect types and controls (FF_*)

    /// Parses one sysfs bitmap: hexadecimal words, most significant first, separated by
    /// spaces, each `wordBits` wide (the kernel's long). Nothing on malformed text.
    static std::optional<std::vector<bool>> parseBitmap(std::string_view text,
                                                        unsigned wordBits = sizeof(long) * 8);
    /// Reads the capabilities of an input device folder (…/eventN/device); nothing when the
    /// folder cannot be read.
    static std::optional<InputCapabilities> read(const std::filesystem::path& deviceFolder);

    /// Whether bit `code` is set in `bits`.
    static bool has(const std::vector<bool>& bits, unsigned code);

    /// A touchpad: absolute multi-touch positions with slots, a finger tool, no pen, not a
    /// touch screen, and no typing keys. Anything that could be a keyboard is refused.
    bool looksLikeTouchpad() const;
    /// A touchpad with an actuator that programs may drive: the haptic-touchpad property and
    /// the haptic effect type.
    bool hasHapticActuator() const;
    /// Declares keys that a keyboard types with (letters, digits, space, enter).
    bool hasTypingKeys() const;
};

} // namespace padloom
