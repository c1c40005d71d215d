#pragma once

#include "core/PadHaptics.h"
#include "input/HapticAbi.h"

#include <array>
#include <span>
#include <string>

namespace padloom {

/// The haptic actuator of a touchpad, driven through its event device: one effect per
/// pattern is uploaded when pad mode takes the pad and removed when it gives it back, and a
/// pattern plays through one force-feedback event written without waiting. main thread only
class TouchpadActuator {
  public:
    /// A waveform with the strength it is played at.
    struct Choice {
        HapticAbi::Waveform waveform;
        std::uint16_t intensity; ///< percent
    };
    /// The waveforms a pattern may use, best first: a pad plays the first one it lists.
    static std::span<const Choice> choicesFor(HapticPattern pattern);

    /// How taking a device went.
    struct Outcome {
        PadHaptics state = PadHaptics::none;
        std::string reason; ///< why it refused; empty otherwise
    };

    TouchpadActuator() = default;
    ~TouchpadActuator() { stop(); }
    TouchpadActuator(const TouchpadActuator&) = delete;
    TouchpadActuator& operator=(const TouchpadActuator&) = delete;

    /// Takes the actuator of the device open on `fd`: `capable` says it has the haptic
    /// property and the haptic effect type, `writable` that `fd` was opened for writing.
    /// Uploads the effects; a refusal removes what was uploaded and leaves haptics off.
    Outcome start(int fd, bool capable, bool writable);
    /// Plays a pattern now; false when it was dropped.
    bool play(HapticPattern pattern);
    /// Removes every uploaded effect (before the descriptor closes).
    void stop();
    /// The state of the device taken last.
    PadHaptics state() const { return state_; }

  private:
    int fd_ = -1;
    std::array<int, kHapticPatternCount> ids_{-1, -1, -1};
    PadHaptics state_ = PadHaptics::unknown;
};

} // namespace padloom
