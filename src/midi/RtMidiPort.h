#pragma once

#include "core/MidiSink.h"

#include <RtMidi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace padloom::midi {

/// The program's MIDI output over RtMidi: a client and virtual source named "Padloom" that
/// other programs open, plus a copy of every message to the sequencer's through ports (the
/// inter-application buses of ALSA). On JACK there are no such buses. main thread only
class RtMidiPort final : public MidiSink {
public:
    /// Opens the source on the first MIDI system that works, in `apiOrder` of the
    /// `PADLOOM_MIDI_API` setting; null when none does (no sequencer, no JACK server).
    static std::unique_ptr<RtMidiPort> create();
    /// The same, trying only `apis`, in order.
    static std::unique_ptr<RtMidiPort> create(const std::vector<RtMidi::Api>& apis);
    /// Systems to try for a setting: "jack" → JACK only, "alsa" → ALSA only, anything
    /// else (or none) → the ALSA sequencer, then JACK when the sequencer is missing.
    static std::vector<RtMidi::Api> apiOrder(std::string_view setting);

    ~RtMidiPort() override;
    RtMidiPort(const RtMidiPort&) = delete;
    RtMidiPort& operator=(const RtMidiPort&) = delete;

    /// Emits the message on the virtual source, then once on every through port online now.
    void send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override;
    /// The through ports online now, as listed (looked up anew at every call).
    std::vector<std::string> throughBuses();
    /// The MIDI system in use.
    RtMidi::Api api() const { return api_; }

    /// One RtMidi output with the errors its callback reported (RtMidi reports through the
    /// callback instead of printing or throwing once one is installed).
    struct Endpoint;

private:
    RtMidiPort(RtMidi::Api api, std::unique_ptr<Endpoint> source);
    void sendToBuses(const unsigned char* message);

    RtMidi::Api api_;
    std::unique_ptr<Endpoint> source_;
    // One connection per through port, kept while the port stays online; RtMidi connects
    // one output to one destination, so each bus has its own.
    std::vector<std::unique_ptr<Endpoint>> buses_;
};

} // namespace padloom::midi
