#pragma once
// What the kernel offers programs for a touchpad's haptic actuator (Linux 6.18 and later):
// an input property, a force-feedback effect type that names a predefined HID waveform, and
// that effect's parameters. Older kernel headers, Debian 12's among them, lack all three, so
// they are written here from the kernel's public description of its interface. Where the
// headers have them, they are checked against these.

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace padloom::HapticAbi {

/// The input property of a touchpad whose click is made by force sensors and an actuator
/// (called INPUT_PROP_HAPTIC_TOUCHPAD, later INPUT_PROP_PRESSUREPAD: the same bit).
inline constexpr unsigned kHapticTouchpadProperty = 0x07;
/// The force-feedback effect type of a predefined haptic waveform. A pad whose actuator
/// programs may drive declares it among its EV_FF codes.
inline constexpr std::uint16_t kHapticEffect = 0x4f;
/// The lowest effect type the kernel accepts since the haptic type came (it was FF_RUMBLE).
inline constexpr std::uint16_t kFirstEffectType = kHapticEffect;

#ifdef INPUT_PROP_HAPTIC_TOUCHPAD
static_assert(INPUT_PROP_HAPTIC_TOUCHPAD == kHapticTouchpadProperty);
#endif
#ifdef INPUT_PROP_PRESSUREPAD
static_assert(INPUT_PROP_PRESSUREPAD == kHapticTouchpadProperty);
#endif
#ifdef FF_HAPTIC
static_assert(FF_HAPTIC == kHapticEffect);
#endif

/// Waveforms of the HID haptics usage page, by their usage ids (the effect names one).
enum class Waveform : std::uint16_t {
    none = 0x1001,
    stop = 0x1002,
    click = 0x1003,
    buzzContinuous = 0x1004,
    rumbleContinuous = 0x1005,
    press = 0x1006,
    release = 0x1007,
};

/// The effect's own parameters, laid out as the kernel's member of `ff_effect::u` for the
/// haptic type (plain data: value-initialise it).
struct HapticParameters {
    std::uint16_t hidUsage;          ///< a Waveform
    std::uint16_t vendorId;          ///< for vendor waveforms only
    std::uint8_t vendorWaveformPage; ///< for vendor waveforms only
    std::uint16_t intensity;         ///< percent of the actuator's range
    std::uint16_t repeatCount;       ///< how often it plays again after the first time
    std::uint16_t retriggerPeriod;   ///< milliseconds between repeats
};
static_assert(sizeof(HapticParameters) == 12 && offsetof(HapticParameters, intensity) == 6 &&
              offsetof(HapticParameters, retriggerPeriod) == 10);
// The union keeps its size (a periodic effect is larger), so EVIOCSFF keeps its number.
static_assert(sizeof(HapticParameters) <= sizeof(ff_effect::u));

/// A haptic effect with these parameters, new to the device (id -1).
inline ff_effect hapticEffect(const HapticParameters& p) {
    ff_effect e{};
    e.type = kHapticEffect;
    e.id = -1;
    std::memcpy(&e.u, &p, sizeof p);
    return e;
}

/// The haptic parameters an effect carries.
inline HapticParameters hapticParameters(const ff_effect& e) {
    HapticParameters p{};
    std::memcpy(&p, &e.u, sizeof p);
    return p;
}

} // namespace padloom::HapticAbi
