#include "midi/JackMidiSource.h"

#include "jack/JackLibrary.h"
#include "midi/MidiPortName.h"

#include <jack/midiport.h>

#include <chrono>
#include <string>

namespace padloom::midi {
namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Ahead of each queued message's bytes: its length and the cycle it was sent in.
struct Header {
    std::uint32_t length;
    std::uint64_t cycle;
};

} // namespace

std::unique_ptr<JackMidiSource> JackMidiSource::open() {
    std::unique_ptr<JackMidiSource> source(new JackMidiSource);
    source->ring_ = jack_ringbuffer_create(kRingBytes);
    if (!source->ring_) return nullptr;
    const std::string name(kPortName);
    source->client_ = JackLibrary::open(name.c_str(), source->generation_);
    if (!source->client_) return nullptr;
    source->port_ = jack_port_register(source->client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!source->port_) return nullptr;
    const std::string input(kInputPortName);
    source->in_ = jack_port_register(source->client_, input.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (!source->in_) return nullptr;
    // libjack calls these from its own threads.
    jack_on_info_shutdown(
        source->client_,
        [](jack_status_t, const char*, void* self) {
            static_cast<JackMidiSource*>(self)->shutDown_.store(true, std::memory_order_relaxed);
        },
        source.get());
    jack_set_process_callback(source->client_, &JackMidiSource::process, source.get());
    source->lastProgress_ = now();
    if (jack_activate(source->client_) != 0) return nullptr;
    return source;
}

JackMidiSource::~JackMidiSource() {
    if (client_ && !JackLibrary::reclaimed(generation_)) {
        // After a shutdown notice the process thread has stopped and the server cannot answer;
        // closing then only frees what the library holds.
        if (!shutDown_.load(std::memory_order_relaxed)) jack_deactivate(client_);
        JackLibrary::close(client_, generation_);
    }
    if (ring_) jack_ringbuffer_free(ring_);
}

bool JackMidiSource::alive() {
    if (shutDown_.load(std::memory_order_relaxed)) return false;
    const double t = now();
    const std::uint64_t cycles = cycles_.load(std::memory_order_relaxed);
    // A server that has just started may take a while to run its first cycle; until then
    // messages wait in the ring.
    if (cycles == 0) return t - lastProgress_ < kFirstCycleSeconds;
    if (cycles != seenCycles_) {
        seenCycles_ = cycles;
        lastProgress_ = t;
    }
    return t - lastProgress_ < kStallSeconds;
}

bool JackMidiSource::send(const unsigned char* bytes, std::size_t size) {
    if (!alive()) return false;
    const Header header{static_cast<std::uint32_t>(size), cycles_.load(std::memory_order_relaxed)};
    if (jack_ringbuffer_write_space(ring_) < sizeof header + size) return false;
    // The reader takes a message only once its header and all its bytes are in.
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(&header), sizeof header);
    jack_ringbuffer_write(ring_, reinterpret_cast<const char*>(bytes), size);
    return true;
}

std::string JackMidiSource::peerName() const {
    const char** ports = jack_port_get_connections(in_);
    if (!ports) return {};
    std::string name = ports[0] ? ports[0] : "";
    jack_free(static_cast<void*>(ports));
    return name;
}

int JackMidiSource::process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackMidiSource*>(arg);
    // What arrives only goes into the ring: parsing waits for the main thread.
    void* incoming = jack_port_get_buffer(self->in_, frames);
    const jack_nframes_t count = jack_midi_get_event_count(incoming);
    for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, incoming, i) == 0) self->inbox_.push(event.buffer, event.size);
    }
    void* buffer = jack_port_get_buffer(self->port_, frames);
    jack_midi_clear_buffer(buffer);
    // A receiver that has just connected is in the graph a cycle or two later; until then what
    // is sent waits for it a few cycles, then goes, as it would to nobody.
    const bool connected = jack_port_connected(self->port_) > 0;
    const std::uint64_t cycle = self->cycles_.load(std::memory_order_relaxed);
    Header header{};
    while (jack_ringbuffer_peek(self->ring_, reinterpret_cast<char*>(&header), sizeof header) == sizeof header &&
           jack_ringbuffer_read_space(self->ring_) >= sizeof header + header.length) {
        if (!connected) {
            if (cycle - header.cycle < kHoldCycles) break;
            jack_ringbuffer_read_advance(self->ring_, sizeof header + header.length);
            continue;
        }
        // A full port buffer leaves the rest for the next cycle.
        jack_midi_data_t* event = jack_midi_event_reserve(buffer, 0, header.length);
        if (!event) break;
        jack_ringbuffer_read_advance(self->ring_, sizeof header);
        jack_ringbuffer_read(self->ring_, reinterpret_cast<char*>(event), header.length);
    }
    self->cycles_.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

} // namespace padloom::midi
