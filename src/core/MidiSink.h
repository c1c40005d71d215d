#pragma once

#include <cstdint>

namespace padloom {

/// A platform MIDI output: the virtual source other programs open, plus any
/// inter-application buses. Implemented over RtMidi in the midi layer.
class MidiSink {
public:
    virtual ~MidiSink() = default;
    /// Emits one three-byte channel message at once; true when it left, false when the
    /// system refused it or the port is down. main thread only
    virtual bool send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) = 0;
};

} // namespace padloom
