#pragma once
// Padloom in controller mode playing into the real Mixxx, started once for every test of
// this program. Padloom is our model with its real MIDI port on the private JACK server; a
// JACK client of the test receives what that port sends and hands the bytes, unchanged, to
// a PortMidi stand-in preloaded into Mixxx (this machine has no ALSA sequencer), which
// presents them as the input "Padloom". What Mixxx sends back to the output "Padloom" goes
// the other way: from the stand-in to a JACK client of the test named "Mixxx", unchanged, into
// our port's input. A second stand-in controller carries a small probe mapping that answers
// questions with Mixxx's control values and works Mixxx's own controls.

#include "core/AppModel.h"
#include "support/InMemorySettingsStore.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace padloom::test {

using MidiBytes = std::array<std::uint8_t, 3>;

/// Mixxx's control values as the probe mapping reported them, by "group|key".
class ControlValues {
  public:
    ControlValues() = default;
    explicit ControlValues(std::map<std::string, double> values) : values_(std::move(values)) {}
    bool has(const std::string& group, const std::string& key) const {
        return values_.count(group + "|" + key) != 0;
    }
    /// The value, NaN when the probe did not report it.
    double operator()(const std::string& group, const std::string& key) const;
    /// A deck's value, deck 0 being [Channel1].
    double deck(int d, const std::string& key) const;
    /// A deck's play position in seconds of its track.
    double seconds(int d) const { return deck(d, "playposition") * deck(d, "duration"); }
    /// Every value, one per line, for failure messages.
    std::string dump() const;
    bool empty() const { return values_.empty(); }

  private:
    std::map<std::string, double> values_;
};

class MixxxSession {
  public:
    /// Starts everything and waits until Mixxx has both tracks analysed and both controllers
    /// open; `error()` says what failed otherwise.
    MixxxSession();
    ~MixxxSession();
    MixxxSession(const MixxxSession&) = delete;
    MixxxSession& operator=(const MixxxSession&) = delete;

    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    /// Seconds from Mixxx's start until it answered with both tracks analysed.
    double startSeconds() const { return startSeconds_; }

    /// Our model, in controller mode.
    AppModel& padloom() { return *model_; }
    /// Hands Mixxx everything our MIDI port sent since the last call, as received on JACK,
    /// in order. False when the port's output did not all arrive.
    bool deliver();
    /// The messages delivered so far, in order.
    const std::vector<MidiBytes>& delivered() const { return delivered_; }

    /// Mixxx's values now: asked after everything delivered before was handled.
    ControlValues values();
    /// Mixxx's hot cue positions now (hotcue_K_position of each deck), asked the same way.
    ControlValues hotCues();
    /// Asks again until `ready` holds or `seconds` pass; returns the last answer.
    ControlValues waitFor(const std::function<bool(const ControlValues&)>& ready,
                          double seconds = 30);
    /// Asks until two answers in a row agree on a deck's position (the deck has come to rest).
    ControlValues waitForRest(int d, double seconds = 30);

    /// Probe commands: seek a deck to `fraction` of its track (in 1/127 steps), and put a
    /// deck back to a plain state (stopped, no loop, no sync, no scratch, no pending nudge).
    void seek(int d, double fraction);
    void plain(int d);

    /// Works one of Mixxx's own controls through the probe, as a user would on Mixxx's
    /// screen: CC `number` with `value` on deck d's channel (see ControlProbe.midi.xml).
    void mixxxControl(int d, std::uint8_t number, std::uint8_t value);
    /// Hands on what Mixxx sent to our input since the last call, through JACK, and runs
    /// one frame of our model at the present time; how many messages it handed on.
    std::size_t feedFrame();
    /// Runs frames until `shown` holds for our model or `seconds` pass; whether it held.
    bool waitForSurface(const std::function<bool(const AppModel&)>& shown, double seconds = 30);
    /// How many messages our model has sent since the session began.
    std::size_t sentCount() const { return sent_; }
    /// How many messages of Mixxx's feedback were handed on.
    std::size_t fedBack() const { return fedBack_; }

    /// Mixxx's log so far.
    std::string mixxxLog() const;
    /// The folder of this session's files.
    const std::filesystem::path& folder() const { return folder_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<AppModel> model_;
    InMemorySettingsStore settings_;
    std::vector<MidiBytes> delivered_;
    std::size_t sent_ = 0;
    std::size_t fedBack_ = 0;
    std::string error_;
    double startSeconds_ = 0;
    std::filesystem::path folder_;
    int nextQuestion_ = 1;
};

} // namespace padloom::test
