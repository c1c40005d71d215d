#pragma once

#include "dsp/DeckSnapshot.h"

#include <cstdint>

namespace padloom {

/// The audio thread's play head of one deck: where it is, how fast it moves, and the scratch
/// servo's memory.
struct HeadState {
    double pos = 0;  ///< play head, track frames
    double rate = 0; ///< play-head advance per output frame, track frames
    bool wasScratching = false;
    bool coasting = false;
    double anchorPos = 0;
    double anchorAccum = 0;
    std::uint32_t lastScratchSeq = 0;
    double sinceEvent = 1e9;
    double eventInterval = 0;
    float fade = 1.0f; ///< de-click fade after a jump, 0…1
};

/// The part of a track a chunk may read.
struct TrackSpan {
    double last = 0;       ///< last readable frame
    double trackRate = 0;  ///< the track's frames per second
    double speedScale = 0; ///< track frames per output frame at normal speed
    bool loading = false;  ///< more frames are still being decoded
};

/// Where each frame of a chunk reads and at what gain: frame i at pos[i] with gain[i], or, for
/// a steady chunk, frame k at steadyFrom plus k + 1 additions of steadyStep, all at steadyGain.
/// A steady chunk's head is walked by the reader alone (one serial chain of additions, which
/// then overlaps the reading): the head it ends on is the deck's new head.
struct HeadPath {
    double* pos = nullptr;
    float* gain = nullptr;
    bool steady = false;
    double steadyFrom = 0, steadyStep = 0;
    float steadyGain = 0;
    double start = 0;   ///< the head where the chunk began
    bool ended = false; ///< a playing head ran into the track's end
};

/// The play-head stage: moves a deck's head over one chunk (play with its start and stop
/// ramps, bend, loops, the scratch servo and the coast after it) and records for every frame
/// where the reader reads and at what gain (the speed fade, trim and de-click fade).
class PlayHead {
public:
    /// Time constants for output at `sampleRate` Hz.
    explicit PlayHead(double sampleRate);

    /// Coasting ends within this fraction of the target speed; a deck this close to its tempo
    /// counts as steady (key lock takes it).
    static constexpr double kSettledFraction = 0.01;

    /// Moves `head` over `count` frames as `deck` asks and fills `path`. With `steadyAllowed`,
    /// a head settled for the whole chunk, well inside the track, makes a steady chunk: `head`
    /// then stays at the chunk's start for the reader to move. audio thread only
    void advance(HeadState& head, const DeckSnapshot& deck, const TrackSpan& track, int count,
                 bool steadyAllowed, HeadPath& path) const noexcept;

private:
    void scratch(HeadState& head, const DeckSnapshot& deck, const TrackSpan& track, int count,
                 double& pos, double& rate, float& fade, HeadPath& path) const noexcept;
    void play(HeadState& head, const DeckSnapshot& deck, const TrackSpan& track, int count,
              bool steadyAllowed, double& pos, double& rate, float& fade,
              HeadPath& path) const noexcept;

    double sampleRate_;
    double kScratch_, kStart_, kStop_, kRelease_, kCoast_, kPos_;
    float fadeStep_;
};

} // namespace padloom
