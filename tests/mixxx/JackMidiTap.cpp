/*
 * A JACK client with one MIDI input. Its process callback, on JACK's thread, packs each event into
 * a 4-byte record (size, then up to three bytes, zero-padded) and puts it in a ring. next()
 * unpacks these records on the test's thread and skips any whose size is not 3. Opening never
 * starts a server, and ok_ holds only if the port, the ring and activation all succeed.
 */
#include "JackMidiTap.h"

#include <jack/midiport.h>

namespace padloom::test {

namespace {
constexpr std::size_t kRingBytes = 1 << 16;
// One fixed size for every record keeps reader and writer aligned: each read takes exactly one
// whole record.
constexpr std::size_t kRecord = 4; // size, then up to three bytes
} // namespace

JackMidiTap::JackMidiTap() {
    jack_status_t status{};
    client_ = jack_client_open("padloom-test-mixxx-link", JackNoStartServer, &status);
    if (!client_) return;
    ring_ = jack_ringbuffer_create(kRingBytes);
    in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &JackMidiTap::process, this);
    // The callback is set before jack_activate, so the first cycle already finds it.
    ok_ = in_ && ring_ && jack_activate(client_) == 0;
}

JackMidiTap::~JackMidiTap() {
    // Closing the client first stops the process callback before the ring it writes into is freed.
    if (client_) jack_client_close(client_);
    if (ring_) jack_ringbuffer_free(ring_);
}

bool JackMidiTap::listenTo(const std::string& source) {
    return ok_ && jack_connect(client_, source.c_str(), jack_port_name(in_)) == 0;
}

std::optional<std::array<std::uint8_t, 3>> JackMidiTap::next() {
    char record[kRecord];
    while (ring_ && jack_ringbuffer_read_space(ring_) >= kRecord) {
        jack_ringbuffer_read(ring_, record, kRecord);
        // Any size other than 3 is skipped: a 6-byte SysEx or a 1-byte status record is dropped
        // here.
        if (record[0] != 3) continue;
        return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(record[1]),
                                           static_cast<std::uint8_t>(record[2]),
                                           static_cast<std::uint8_t>(record[3])};
    }
    return std::nullopt;
}

int JackMidiTap::process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackMidiTap*>(arg);
    void* buffer = jack_port_get_buffer(self->in_, frames);
    const auto events = jack_midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < events; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, buffer, i) != 0) continue;
        char record[kRecord] = {static_cast<char>(event.size), 0, 0, 0};
        for (std::size_t b = 0; b < 3 && b < event.size; ++b)
            record[b + 1] = static_cast<char>(event.buffer[b]);
        // Without room for a whole record, the event is lost. A record is never partly written, so
        // the reader stays aligned.
        if (jack_ringbuffer_write_space(self->ring_) >= kRecord)
            jack_ringbuffer_write(self->ring_, record, kRecord);
    }
    return 0;
}

} // namespace padloom::test
