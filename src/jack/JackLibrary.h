#pragma once

#include <jack/jack.h>

#include <cstdint>

namespace padloom {

/// Opens and closes the program's JACK clients (audio output, MIDI source) around a trap in
/// libjack: once one client has seen its server die, the next jack_client_open anywhere in the
/// process closes and frees every client libjack still holds. An owner that closed its client
/// after that would free it twice (a crash, or worse, closing the successor that reused the
/// memory). So each client carries the generation it was opened in, and a client that libjack
/// has since reclaimed is not closed again. Also keeps libjack quiet: the program reports
/// failures itself. main thread only
class JackLibrary {
public:
    /// A client of the default server (never started for us); null when none answers.
    /// `generation` receives what `close` needs.
    static jack_client_t* open(const char* name, std::uint64_t& generation);
    /// Closes `client`, unless libjack has already reclaimed it since its `generation`.
    static void close(jack_client_t* client, std::uint64_t generation);
    /// True when libjack has reclaimed the clients opened in `generation`.
    static bool reclaimed(std::uint64_t generation);
};

} // namespace padloom
