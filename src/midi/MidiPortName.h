#pragma once

#include <string>
#include <string_view>

namespace padloom::midi {

/// A MIDI port as other programs see it: the client that owns it and the port's own name.
/// RtMidi lists ALSA ports as "client:port 128:0" and JACK ports as "client:port".
struct MidiPortName {
    std::string client;
    std::string port;

    /// Splits a name as RtMidi lists it; a name without a colon is all port.
    static MidiPortName parse(std::string_view listed);
};

/// The name of our virtual source, and of our client on ALSA and JACK.
inline constexpr std::string_view kPortName = "Padloom";
/// Our input on JACK, beside the source (a JACK client's ports need names of their own; on
/// the ALSA sequencer the input is a port named `kPortName` too).
inline constexpr std::string_view kInputPortName = "Padloom in";
/// Our output port towards the inter-application buses.
inline constexpr std::string_view kBusPortName = "Padloom to IAC";
/// The ALSA client whose ports echo whatever they receive to their subscribers: Linux's
/// inter-application MIDI buses.
inline constexpr std::string_view kThroughClient = "Midi Through";

/// Whether a listed destination is one of the sequencer's through ports.
bool isThroughBus(std::string_view listed);
/// Whether a listed source is a Padloom virtual source (ours, or another running copy's).
bool isPadloomSource(std::string_view listed);

} // namespace padloom::midi
