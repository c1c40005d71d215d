#include "core/MIDIOut.h"
#include "midi/RtMidiPort.h"

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace padloom::midi {
namespace {

using Message = std::array<std::uint8_t, 3>;

// Another program on the JACK server: a plain libjack client with one MIDI input that keeps
// what arrives. Its process callback only writes into preallocated slots.
class JackListener {
public:
    JackListener() {
        jack_status_t status{};
        client_ = jack_client_open("padloom-test-listener", JackNoStartServer, &status);
        if (!client_) return;
        in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackListener::process, this);
        if (!in_ || jack_activate(client_) != 0) close();
    }
    ~JackListener() { close(); }

    bool ok() const { return client_ != nullptr; }
    bool portExists(const char* name) const { return jack_port_by_name(client_, name) != nullptr; }
    bool connectFrom(const char* source) {
        return jack_connect(client_, source, jack_port_name(in_)) == 0;
    }

    // Waits until `n` messages arrived (the deadline only guards against a hang on a busy
    // machine), then a little longer so that extra messages would show too.
    std::vector<Message> waitFor(std::size_t n) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (count_.load(std::memory_order_acquire) < n &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto c = count_.load(std::memory_order_acquire);
        return {slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(c)};
    }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackListener*>(arg);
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
};

TEST(RtMidiPortJackTest, AnotherProgramReceivesTheExactBytesOfASession) {
    JackListener listener;
    ASSERT_TRUE(listener.ok()) << "no JACK server";

    auto port = RtMidiPort::create({RtMidi::UNIX_JACK});
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->api(), RtMidi::UNIX_JACK);
    EXPECT_TRUE(port->throughBuses().empty()) << "JACK has no through ports";
    MIDIOut out(std::move(port));
    ASSERT_TRUE(out.isOpen());
    ASSERT_TRUE(listener.portExists("Padloom:Padloom"));
    ASSERT_TRUE(listener.connectFrom("Padloom:Padloom"));

    std::vector<Message> hooked;
    out.onSend = [&](const Message& m) { hooked.push_back(m); };

    std::vector<Message> expected{{0x90, 0x0B, 0x7F}, {0x80, 0x0B, 0x00}, {0xB0, 0x10, 0x20}};
    out.send(0x90, 0x0B, 0x7F);       // play pressed
    out.send(0x80, 0x0B, 0x00);       // and released
    out.position(0, 16, 0.25, false); // high EQ knob: 31.75 rounds to 32
    // Half a platter turn while held: 400 ticks as six steps of 63 and one of 22.
    for (int i = 0; i < 6; ++i) {
        out.send(0xB0, 34, 127);
        expected.push_back({0xB0, 0x22, 0x7F});
    }
    out.send(0xB0, 34, 86);
    expected.push_back({0xB0, 0x22, 0x56});

    EXPECT_EQ(listener.waitFor(expected.size()), expected);
    EXPECT_EQ(hooked, expected) << "the hook sees every message too";
}

TEST(RtMidiPortJackTest, ThePortDisappearsWithItsOwner) {
    JackListener listener;
    ASSERT_TRUE(listener.ok()) << "no JACK server";
    auto port = RtMidiPort::create({RtMidi::UNIX_JACK});
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(listener.portExists("Padloom:Padloom"));
    port.reset();
    EXPECT_FALSE(listener.portExists("Padloom:Padloom"));
}

} // namespace
} // namespace padloom::midi
