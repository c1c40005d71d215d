#pragma once

#include "dsp/SharedState.h"

#include <cstdint>

namespace padloom {

/// What the main thread asked of one deck, read once per chunk: every later stage reads these
/// values instead of the shared record, so a chunk never sees two versions of one field.
/// Values that are not finite are replaced by a safe default.
struct DeckSnapshot {
    std::uint32_t seekSeq = 0;
    double seekPos = 0;       ///< seconds
    std::uint32_t trackSeq = 0;
    const TrackRef* track = nullptr;
    std::uint32_t scratchSeq = 0;
    bool scratching = false;
    double scratchAccum = 0;  ///< seconds of audio
    double scratchVel = 0;    ///< seconds of audio per second
    bool playing = false;
    double tempo = 0;
    double bend = 0;
    float fader = 0;
    float eqLow = 0.5f, eqMid = 0.5f, eqHigh = 0.5f;
    float filter = 0;
    float trim = 0;
    bool loopOn = false;
    double loopIn = 0, loopOut = 0; ///< seconds
    bool keylock = false;
    bool headphoneCue = false;

    /// Reads `s`; a scratch travel that is not finite stays at `heldAccum`. audio thread only
    static DeckSnapshot take(const DeckShared& s, double heldAccum) noexcept;
};

} // namespace padloom
