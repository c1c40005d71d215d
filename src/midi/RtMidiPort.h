#pragma once

#include "core/MidiSink.h"

#include <RtMidi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace padloom::midi {

/// The program's MIDI port: a client and virtual source named "Padloom" that other programs
/// open, over RtMidi on the ALSA sequencer, plus a copy of every message to the sequencer's
/// through ports (the inter-application buses of ALSA), and an input named "Padloom" as
/// well that DJ software answers on. On JACK source and input are libjack's own
/// (`JackMidiSource`) and there are no such buses. main thread only
class RtMidiPort final : public MidiSink {
public:
    /// Opens the source on the first MIDI system that works, in `apiOrder` of the
    /// `PADLOOM_MIDI_API` setting; null when none does (no sequencer, no JACK server), with
    /// what each system said in `why` ("no ALSA sequencer, no JACK server").
    static std::unique_ptr<RtMidiPort> create(std::string* why = nullptr);
    /// The same, trying only `apis`, in order.
    static std::unique_ptr<RtMidiPort> create(const std::vector<RtMidi::Api>& apis,
                                              std::string* why = nullptr);
    /// Systems to try for a setting: "jack" → JACK only, "alsa" → ALSA only, anything
    /// else (or none) → the ALSA sequencer, then JACK when the sequencer is missing.
    static std::vector<RtMidi::Api> apiOrder(std::string_view setting);

    ~RtMidiPort() override;
    RtMidiPort(const RtMidiPort&) = delete;
    RtMidiPort& operator=(const RtMidiPort&) = delete;

    /// Emits the message on the virtual source, then once on every through port. The ports
    /// are looked up when the source opens and again only when the sequencer announces a
    /// change. A failed send is reported once on standard error; the source is then reopened,
    /// at most every `kReopenSeconds`, until it works again.
    bool send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override;
    /// Received events, oldest first. A JACK server that went away is noticed here too,
    /// and the port is reopened as after a failed send.
    std::size_t receive(MidiEvent* out, std::size_t max) override;
    std::uint64_t receiveDropped() const override;
    std::string peerName() override;
    bool knowsPeers() const override { return jack_ != nullptr; }
    /// Notices a JACK source whose server went away without a message being sent, and
    /// reopens a failed source (at most every `kReopenSeconds`), so the port is back for the
    /// programs that listen before the next message. Called often by the window's timer.
    void keepAlive();
    /// The through ports online now, as listed (looked up anew at every call).
    std::vector<std::string> throughBuses();
    /// The through ports messages go to now, as listed.
    std::vector<std::string> connectedBuses() const;
    /// The MIDI system in use.
    RtMidi::Api api() const { return api_; }
    /// True after a failed send until the source has been reopened.
    bool failing() const { return failing_; }

    /// Seconds between attempts to reopen a failed source.
    static constexpr double kReopenSeconds = 2.0;
    /// The start of the line a failed send writes to standard error.
    static constexpr const char* kFailurePrefix = "Padloom: MIDI output failed: ";

    /// One RtMidi output with the errors its callback reported (RtMidi reports through the
    /// callback instead of printing or throwing once one is installed).
    struct Endpoint;
    /// The ALSA input: an RtMidi virtual destination whose thread fills a ring.
    struct Listener;

private:
    RtMidiPort(RtMidi::Api api, std::unique_ptr<Endpoint> source, std::unique_ptr<class JackMidiSource> jack);
    static std::unique_ptr<Endpoint> openSource(RtMidi::Api api);
    static std::unique_ptr<Listener> openListener(RtMidi::Api api);
    void resolveBuses();
    void sendToBuses(const unsigned char* message);
    void sendFailed(const std::string& what);
    void tryReopen();

    RtMidi::Api api_;
    std::unique_ptr<Endpoint> source_; // ALSA only
    std::unique_ptr<Listener> listener_; // ALSA only; null when the input would not open
    std::uint64_t droppedBefore_ = 0;  // received events dropped by ports since closed
    // One connection per through port; RtMidi connects one output to one destination, so
    // each bus has its own. Rebuilt when the sequencer announces a change.
    std::vector<std::unique_ptr<Endpoint>> buses_;
    std::unique_ptr<class SequencerWatch> watch_; // ALSA only
    std::unique_ptr<class JackMidiSource> jack_;  // JACK only
    bool failing_ = false;
    bool reported_ = false; // one line per run of failures
    double nextReopen_ = 0; // steady-clock seconds
};

} // namespace padloom::midi
