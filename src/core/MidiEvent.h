#pragma once

#include <array>
#include <cstdint>

namespace padloom {

/// One incoming MIDI event as the input port received it: its first three bytes and its
/// real length (longer events, such as system exclusive, keep only their start).
struct MidiEvent {
    std::uint8_t size = 0; ///< the event's length in bytes, 255 for anything longer
    std::array<std::uint8_t, 3> bytes{};
};

} // namespace padloom
