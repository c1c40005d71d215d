#pragma once

#include "core/MidiInbox.h"

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace padloom::midi {

/// The "Padloom" MIDI source on a JACK server, over libjack: a client "Padloom" with an
/// output port "Padloom" (other programs see `Padloom:Padloom`) and beside it the input
/// "Padloom in" that DJ software answers on. Received events go into a fixed ring without
/// locking or allocating, and the main thread takes them from there. Messages queue in a lock-free
/// ring that the server's cycles empty into the port, so a send never waits: when the server
/// has died, hung or stopped taking messages, the send says so instead. A server killed
/// outright may send no notice, so the source counts cycles: none for `kStallSeconds` means
/// gone.
/// main thread only, except the counters and ring the server's thread uses.
class JackMidiSource {
public:
    /// Opens the source on the default server; null when none answers or it refuses the port.
    static std::unique_ptr<JackMidiSource> open();
    ~JackMidiSource();
    JackMidiSource(const JackMidiSource&) = delete;
    JackMidiSource& operator=(const JackMidiSource&) = delete;

    /// Queues one message for the next cycle; false when the server is gone or the message
    /// had to be dropped (the ring is full: the server is not taking messages).
    bool send(const unsigned char* bytes, std::size_t size);
    /// False once the server has shut down, has run no cycle for `kStallSeconds` since its
    /// last one, or none at all for `kFirstCycleSeconds` since the source opened.
    bool alive();
    /// Takes up to `max` received events, oldest first. main thread only
    std::size_t receive(MidiEvent* out, std::size_t max) { return inbox_.take(out, max); }
    /// Received events dropped because the ring was full.
    std::uint64_t receiveDropped() const { return inbox_.dropped(); }
    /// The first port connected to the input, as JACK names it ("client:port"); empty
    /// without one.
    std::string peerName() const;

    /// Far longer than any cycle (a few milliseconds), far shorter than a user waits for a
    /// frozen window.
    static constexpr double kStallSeconds = 0.5;
    /// How long a freshly opened source may wait for its first cycle: a freshly started server
    /// on a busy machine can take seconds, but a client the server never ran gets no other
    /// sign that the server went away (seen on PipeWire's JACK, where such a client then stayed
    /// without its port through every later restart).
    static constexpr double kFirstCycleSeconds = 10;
    /// Room for hundreds of messages: far more than a cycle's worth.
    static constexpr std::size_t kRingBytes = 16384;
    /// Cycles a message waits for a receiver while the port has none: a receiver that has just
    /// connected takes part from the next cycle or the one after.
    static constexpr std::uint64_t kHoldCycles = 8;

private:
    JackMidiSource() = default;
    static int process(jack_nframes_t frames, void* self); // audio thread only

    jack_client_t* client_ = nullptr;
    std::uint64_t generation_ = 0;
    jack_port_t* port_ = nullptr;
    jack_port_t* in_ = nullptr;
    MidiInbox inbox_; // filled by the server's thread
    jack_ringbuffer_t* ring_ = nullptr;
    std::atomic<bool> shutDown_{false};
    std::atomic<std::uint64_t> cycles_{0};
    std::uint64_t seenCycles_ = 0;
    double lastProgress_ = 0;
};

} // namespace padloom::midi
