#pragma once
// A MIDI receiver on the private JACK server, as another program would be.

#include "support/JackConnectedCycles.h"
#include "support/WaitUntil.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace padloom::test {

// Another program on the JACK server: a plain libjack client with one MIDI input that keeps
// what arrives. Its process callback only writes into preallocated slots.
class JackMidiListener {
  public:
    using Message = std::array<std::uint8_t, 3>;

    JackMidiListener() {
        jack_status_t status{};
        client_ = jack_client_open("padloom-test-listener", JackNoStartServer, &status);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackMidiListener::process, this);
        if (!in_ || jack_activate(client_) != 0) close();
    }
    ~JackMidiListener() { close(); }

    bool ok() const { return client_ != nullptr; }
    bool portExists(const char* name) const { return jack_port_by_name(client_, name) != nullptr; }
    // Waits until the server has run `n` cycles with this client.
    bool waitCycles(int n) {
        const int until = cycles_.load(std::memory_order_acquire) + n;
        return waitUntil([&] { return cycles_.load(std::memory_order_acquire) >= until; });
    }

    // Connects, then waits until the server's cycles run with the connection.
    bool connectFrom(const char* source) { return connected_.connect(client_, source, jack_port_name(in_)); }

    // Waits until `n` messages arrived (the deadline only guards against a hang on a busy
    // machine), then a little longer so that extra messages would show too.
    std::vector<Message> waitFor(std::size_t n) {
        waitUntil([&] { return count_.load(std::memory_order_acquire) >= n; });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto c = count_.load(std::memory_order_acquire);
        return {slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(c)};
    }

  private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackMidiListener*>(arg);
        self->cycles_.fetch_add(1, std::memory_order_release);
        self->connected_.count(self->in_);
        void* buffer = jack_port_get_buffer(self->in_, frames);
        const auto events = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            const auto c = self->count_.load(std::memory_order_relaxed);
            if (c >= self->slots_.size()) continue;
            Message m{};
            for (std::size_t b = 0; b < 3 && b < event.size; ++b)
                m[b] = event.buffer[b];
            self->slots_[c] = m;
            self->count_.store(c + 1, std::memory_order_release);
        }
        return 0;
    }

    void close() {
        if (client_) jack_client_close(client_);
        client_ = nullptr;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    std::array<Message, 256> slots_{};
    std::atomic<std::size_t> count_{0};
    JackConnectedCycles connected_;
    std::atomic<int> cycles_{0};
};

} // namespace padloom::test
