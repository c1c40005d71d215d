#include "dsp/DeckSnapshot.h"

#include <cmath>

namespace padloom {
namespace {

template <typename T> T finiteOr(T v, T fallback) noexcept {
    return std::isfinite(v) ? v : fallback;
}

} // namespace

DeckSnapshot DeckSnapshot::take(const DeckShared& s, double heldAccum) noexcept {
    // Each counter is loaded (acquire) before the fields it covers; the track counter before
    // the pointer, so a new counter always brings the new track with it. The seek counter
    // comes first of all: a seek made after a track swap then always brings that swap with it,
    // instead of landing on the replaced track (and being undone by the swap's return to the
    // start on the next chunk).
    DeckSnapshot n;
    n.seekSeq = s.seekSeq.load(kAcquire);
    n.seekPos = finiteOr(s.seekPos.load(kRelaxed), 0.0);
    n.trackSeq = s.trackSeq.load(kAcquire);
    n.track = s.track.load(kAcquire);
    n.scratchSeq = s.scratchSeq.load(kAcquire);
    n.scratching = s.scratching.load(kRelaxed);
    n.scratchAccum = finiteOr(s.scratchAccum.load(kRelaxed), heldAccum);
    n.scratchVel = finiteOr(s.scratchVel.load(kRelaxed), 0.0);
    n.playing = s.playing.load(kRelaxed);
    n.tempo = finiteOr(s.tempo.load(kRelaxed), 0.0);
    n.bend = finiteOr(s.bend.load(kRelaxed), 0.0);
    n.fader = finiteOr(s.fader.load(kRelaxed), 0.0f);
    n.eqLow = finiteOr(s.eqLow.load(kRelaxed), 0.5f);
    n.eqMid = finiteOr(s.eqMid.load(kRelaxed), 0.5f);
    n.eqHigh = finiteOr(s.eqHigh.load(kRelaxed), 0.5f);
    n.filter = finiteOr(s.filter.load(kRelaxed), 0.0f);
    n.trim = finiteOr(s.trim.load(kRelaxed), 0.0f);
    n.loopOn = s.loopOn.load(kRelaxed);
    n.loopIn = finiteOr(s.loopIn.load(kRelaxed), 0.0);
    n.loopOut = finiteOr(s.loopOut.load(kRelaxed), 0.0);
    n.keylock = s.keylock.load(kRelaxed);
    n.headphoneCue = s.headphoneCue.load(kRelaxed);
    return n;
}

} // namespace padloom
