#pragma once

#include "core/SettingsStore.h"

#include <optional>
#include <string>
#include <string_view>

namespace padloom {

/// The user's touch calibration: how far twists and dials turn a knob, how far a finger
/// travels for a fader's or the crossfader's full range, and how far it may drift before a
/// slider or knob follows it. Travels and slop are fractions of the layout's unit.
struct Feel {
    /// Where the feel is kept in the per-user settings, as JSON bytes.
    static constexpr const char* kSettingsKey = "Padloom.feel";

    double twistGain = 1.5;            ///< knob change per radian of twist, × 3π/2
    double dialGain = 1.0;             ///< knob change per radian of dial, × 3π/2
    std::optional<double> faderTravel; ///< fader full range; unset: the drawn slot
    std::optional<double> crossTravel; ///< crossfader full range; unset: the drawn slot
    double landingSlop = 0.004;        ///< drift allowed before a slider or knob acts

    /// What `load` found in the store.
    enum class Found { nothing, feel, unreadable };
    /// The stored feel, or the defaults when none is stored, it cannot be read, or a value
    /// lies outside what Teach can produce; `found` says which. The store is never written:
    /// an unreadable feel stays as it was until a Teach is kept.
    static Feel load(const SettingsStore& store, Found* found = nullptr);
    /// Said once, on standard error, when the stored feel cannot be used.
    static constexpr const char* kUnreadableNotice =
        "padloom: the stored touch feel (Padloom.feel) cannot be read, so the default feel is "
        "used; the stored text is kept until Teach (Y) saves a new feel";
    /// Stores this feel, replacing what was there; a feel that cannot be encoded is not stored.
    /// False when nothing was stored.
    bool save(SettingsStore& store) const;
    /// Every value lies within the limits below (a travel may be unset).
    bool withinTeachLimits() const;

    /// The JSON object form; nothing when a value is not a finite number.
    std::optional<std::string> encode() const;
    /// Reads the JSON object form; nothing when the text is not a complete, valid feel.
    static std::optional<Feel> decode(std::string_view json);

    bool operator==(const Feel&) const = default;

    // What Teach may set, whatever the hand did; a stored value outside them was not made
    // here (a zero travel would divide by zero).
    static constexpr double kMinTwistGain = 0.8, kMaxTwistGain = 4;
    static constexpr double kMinDialGain = 0.3, kMaxDialGain = 3;
    static constexpr double kMinFaderTravel = 0.06, kMaxFaderTravel = 0.6;
    static constexpr double kMinCrossTravel = 0.06, kMaxCrossTravel = 0.8;
    static constexpr double kMinLandingSlop = 0.002, kMaxLandingSlop = 0.02;
};

} // namespace padloom
