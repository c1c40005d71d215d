#pragma once

#include "core/DeckMemory.h"
#include "dsp/SharedState.h"
#include "dsp/TrackBuffer.h"
#include "tracks/Waveform.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace padloom {

/// The main-thread record of one deck. Its `shared` record is the mixer's; everything else
/// belongs to the main thread.
class Deck {
public:
    /// Deck `index` (0 left, 1 right) driving the mixer's record `shared`.
    Deck(int index, DeckShared& shared) : index(index), shared(shared) {}

    /// Seconds of the loaded track, 0 without one.
    double duration() const;
    /// The track is on the deck but still being decoded.
    bool filling() const { return track && track->loading(); }
    /// Loop end: loopIn plus loopBeats beats (120 BPM without a tempo), within the track.
    double loopOut() const;
    /// Seconds per beat of the track's own tempo, 120 BPM when it has none.
    double beatLength() const;
    /// The track's own tempo, when it has one.
    std::optional<double> bpm() const;
    /// The first beat of the grid: the analysed one moved by the track's beat-grid nudge.
    double firstBeat() const;
    /// How far the tempo moves the pitch, in semitones: 0 under key lock.
    double keyShift() const;
    /// The failure with its reason in one text; empty without a failure.
    std::string errorText() const;

    const int index;
    DeckShared& shared;
    TrackBufferPtr track;
    WaveformPtr wave;
    std::string title = "No track loaded";
    std::string artist = "Drop an audio file or press LOAD";
    bool loading = false;
    /// The last load's failure ("Couldn't load " and the file name), and why it failed.
    std::optional<std::string> error;
    std::string errorReason;
    /// What is wrong with the loaded track although it plays (a file that ended early).
    std::string notice;
    /// The track is on the deck but its final analysis has not arrived yet.
    bool analysing = false;
    bool playing = false;
    double cuePos = 0;
    bool cuePreview = false;
    /// The hot cue held down while it previews from a stopped deck.
    std::optional<int> hotCuePreview;
    std::array<std::optional<HotCue>, kHotCueSlots> hotCues{};
    std::vector<SavedLoop> savedLoops;
    /// The beat-grid nudge: seconds added to the analysed first beat.
    double beatOffset = 0;
    double tempo = 1.0;
    double tempoRange = 0.08;
    bool sync = false;
    bool keylock = false; ///< steady play keeps the recording's pitch
    double syncMultiple = 1.0;
    bool loopOn = false;
    double loopIn = 0;
    double loopBeats = 4.0;
    double pos = 0;
    double rate = 0;
    float level = 0;
    std::optional<double> snapAfter;
    double controllerAngle = 0;
    double tickRemainder = 0;
    bool scratching = false;
    bool bending = false;
    double lastBendTime = 0;
    double velocity = 0;

    static constexpr double kDefaultBPM = 120.0;
};

} // namespace padloom
