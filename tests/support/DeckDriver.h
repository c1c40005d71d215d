#pragma once
// Drives a deck's shared record the way the main thread does: the same fields, in the same
// order, with the same memory orders.

#include "dsp/SharedState.h"
#include "dsp/TrackBuffer.h"

namespace padloom::test {

class DeckDriver {
public:
    explicit DeckDriver(DeckShared& shared) : s_(shared) {}

    /// Swaps in `buffer` (null empties the deck) and raises the track counter.
    void load(const TrackBuffer* buffer, float trim = 1.0f) {
        s_.scratching.store(false, kRelaxed);
        s_.playing.store(false, kRelaxed);
        s_.loopOn.store(false, kRelaxed);
        s_.pos.store(0.0, kRelaxed);
        s_.ended.store(false, kRelaxed);
        s_.trim.store(trim, kRelaxed);
        s_.track.store(buffer ? buffer->ref : nullptr, kRelease);
        s_.trackSeq.store(s_.trackSeq.load(kRelaxed) + 1, kRelease);
    }
    /// Requests a jump to `seconds` and raises the seek counter.
    void seek(double seconds) {
        s_.seekPos.store(seconds, kRelaxed);
        s_.seekSeq.store(s_.seekSeq.load(kRelaxed) + 1, kRelease);
    }
    void play(bool on) { s_.playing.store(on, kRelaxed); }
    /// The platter is taken: velocity 0, a new event, then the flag.
    void scratchStart() {
        s_.scratchVel.store(0.0, kRelaxed);
        s_.scratchSeq.store(s_.scratchSeq.load(kRelaxed) + 1, kRelease);
        s_.scratching.store(true, kRelaxed);
    }
    /// One platter movement of `seconds` of audio with smoothed velocity `velocity`.
    void scratchMove(double seconds, double velocity) {
        s_.scratchAccum.store(s_.scratchAccum.load(kRelaxed) + seconds, kRelaxed);
        s_.scratchVel.store(velocity, kRelaxed);
        s_.scratchSeq.store(s_.scratchSeq.load(kRelaxed) + 1, kRelease);
    }
    void scratchRelease() { s_.scratching.store(false, kRelaxed); }
    /// Sets a loop from `in` to `out` seconds, on or off.
    void loop(double in, double out, bool on) {
        s_.loopIn.store(in, kRelaxed);
        s_.loopOut.store(out, kRelaxed);
        s_.loopOn.store(on, kRelaxed);
    }
    /// True once the audio thread has taken the last seek.
    bool seekAcknowledged() const {
        return s_.seekAck.load(kAcquire) == s_.seekSeq.load(kRelaxed);
    }

    DeckShared& shared() { return s_; }

private:
    DeckShared& s_;
};

} // namespace padloom::test
