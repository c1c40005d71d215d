#pragma once
// Another program on the JACK server listening to a MIDI port, as Mixxx would listen to our
// port on the sequencer. Its process callback only copies each event into a lock-free ring;
// the test takes them out on its own thread.

#include <jack/jack.h>
#include <jack/ringbuffer.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace padloom::test {

class JackMidiTap {
  public:
    /// A client of the running JACK server; `ok()` says whether it opened.
    JackMidiTap();
    ~JackMidiTap();
    JackMidiTap(const JackMidiTap&) = delete;
    JackMidiTap& operator=(const JackMidiTap&) = delete;

    bool ok() const { return ok_; }
    /// Connects the port named `source` (for example "Padloom:Padloom") to the tap.
    bool listenTo(const std::string& source);
    /// The next three-byte message received, if one is waiting. Events of other sizes are
    /// skipped (our port sends three-byte messages only).
    std::optional<std::array<std::uint8_t, 3>> next();

  private:
    static int process(jack_nframes_t frames, void* self); // audio thread only

    jack_client_t* client_ = nullptr;
    jack_port_t* in_ = nullptr;
    jack_ringbuffer_t* ring_ = nullptr;
    bool ok_ = false;
};

} // namespace padloom::test
