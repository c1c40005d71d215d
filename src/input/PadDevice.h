#pragma once

#include "core/PadHaptics.h"
#include "input/PadFrame.h"

#include <cstdint>
#include <functional>

namespace padloom {

/// The outcome of trying to take the touchpad for pad mode.
enum class PadAccess : std::uint8_t {
    ready,       ///< open and grabbed: its fingers no longer move the pointer
    notReadable, ///< a touchpad exists but this user may not read it
    noTouchpad,  ///< no touchpad was found
    busy,        ///< another program holds the touchpad grabbed
};

/// The touchpad as pad mode needs it: taken exclusively while pad mode lasts, read in
/// frames. main thread only
class PadDevice {
  public:
    virtual ~PadDevice() = default;
    /// Opens the touchpad when needed and grabs it; `ready` when this worked.
    virtual PadAccess acquire() = 0;
    /// Releases the grab and closes the device; nothing when it is not held.
    virtual void release() = 0;
    /// The descriptor to watch for readability; -1 while the device is not held.
    virtual int fd() const = 0;
    /// Reads everything pending and hands each complete frame to `sink`. False when the
    /// device went away: its last frame cancels every contact, and it is released.
    virtual bool read(const std::function<void(const PadFrame&)>& sink) = 0;
    /// What the held touchpad does with haptic patterns; devices without an actuator keep
    /// `none`.
    virtual PadHaptics haptics() const { return PadHaptics::none; }
    /// Plays a haptic pattern on the held touchpad now, without waiting; false when it was
    /// dropped (no touchpad held, no effects in place, or the device would have made us wait).
    virtual bool playHaptic(HapticPattern) { return false; }
};

} // namespace padloom
