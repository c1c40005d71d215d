#pragma once
// Another program on the JACK server writing MIDI to a port, as DJ software answers a
// controller: a plain libjack client with one MIDI output. Events of any length queue in a
// lock-free ring that the server's cycles empty into the port, as many as fit per cycle.

#include "support/JackConnectedCycles.h"
#include "support/WaitUntil.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace padloom::test {

class JackMidiWriter {
public:
    /// A client named `client` on the default server; `ok()` says whether it opened.
    explicit JackMidiWriter(const char* client) {
        jack_status_t status{};
        client_ = jack_client_open(client, JackNoStartServer, &status);
        if (!client_) return;
        ring_ = jack_ringbuffer_create(kRingBytes);
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(client_, &JackMidiWriter::process, this);
        ok_ = ring_ && out_ && jack_activate(client_) == 0;
    }
    ~JackMidiWriter() {
        if (client_) jack_client_close(client_);
        if (ring_) jack_ringbuffer_free(ring_);
    }
    JackMidiWriter(const JackMidiWriter&) = delete;
    JackMidiWriter& operator=(const JackMidiWriter&) = delete;

    bool ok() const { return ok_; }
    /// The output's full name, as the receiving port lists its connection.
    std::string portName() const { return out_ ? jack_port_name(out_) : ""; }
    /// Connects the output to `destination` and waits until cycles run with the connection
    /// (what is written before goes nowhere, as on any JACK server).
    bool connectTo(const std::string& destination) {
        return ok_ && connected_.connect(client_, jack_port_name(out_), destination);
    }
    /// Queues one event; false when the ring is full.
    bool send(const std::vector<std::uint8_t>& bytes) {
        const auto size = static_cast<std::uint16_t>(bytes.size());
        if (jack_ringbuffer_write_space(ring_) < sizeof size + size) return false;
        // The reader takes a record only once its length and all its bytes are in.
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&size), sizeof size);
        jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(bytes.data()), size);
        return true;
    }
    /// Waits until every queued event has gone out in a cycle.
    bool drained() {
        if (!waitUntil([&] { return jack_ringbuffer_read_space(ring_) == 0; })) return false;
        // The cycle that took the last event may still be running; the one after it is done.
        const auto passed = cycles_.load(std::memory_order_acquire);
        return waitUntil([&] { return cycles_.load(std::memory_order_acquire) > passed + 1; });
    }

private:
    static constexpr std::size_t kRingBytes = 1 << 20;

    // audio thread only
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackMidiWriter*>(arg);
        void* buffer = jack_port_get_buffer(self->out_, frames);
        jack_midi_clear_buffer(buffer);
        std::uint16_t size = 0;
        while (jack_ringbuffer_peek(self->ring_, reinterpret_cast<char*>(&size), sizeof size) == sizeof size &&
               jack_ringbuffer_read_space(self->ring_) >= sizeof size + size) {
            jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, size);
            if (!event) break; // the rest next cycle
            jack_ringbuffer_read_advance(self->ring_, sizeof size);
            jack_ringbuffer_read(self->ring_, reinterpret_cast<char*>(event), size);
        }
        self->connected_.count(self->out_);
        self->cycles_.fetch_add(1, std::memory_order_release);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    bool ok_ = false;
    std::atomic<std::uint64_t> cycles_{0};
    JackConnectedCycles connected_;
};

} // namespace padloom::test
