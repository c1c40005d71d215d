#pragma once

#include "core/MidiEvent.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace padloom {

/// A platform MIDI port: the virtual source other programs open, plus any
/// inter-application buses, and the input beside it that DJ software answers on.
/// Implemented over RtMidi and libjack in the midi layer.
class MidiSink {
public:
    virtual ~MidiSink() = default;
    /// Emits one three-byte channel message at once; true when it left, false when the
    /// system refused it or the port is down. main thread only
    virtual bool send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) = 0;
    /// Takes up to `max` received events into `out`, oldest first, without waiting; a port
    /// without an input has none. main thread only
    virtual std::size_t receive(MidiEvent* /*out*/, std::size_t /*max*/) { return 0; }
    /// Received events lost because the main thread fell behind. main thread only
    virtual std::uint64_t receiveDropped() const { return 0; }
    /// The program whose port sends to our input, as the MIDI system names it; empty when
    /// none does or it cannot be told. main thread only
    virtual std::string peerName() { return {}; }
    /// Whether `peerName` tells who is connected: an empty name then means nobody is.
    virtual bool knowsPeers() const { return false; }
};

} // namespace padloom
