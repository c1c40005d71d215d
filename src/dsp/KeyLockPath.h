#pragma once

#include "dsp/KeyLockStretcher.h"
#include "dsp/PlayHead.h"

#include <memory>

namespace padloom {

/// A deck's key-lock state the audio thread keeps between chunks.
struct KeyLockState {
    float pathMix = 0.0f;        ///< 0 plays as a record … 1 through the stretcher
    bool stretchAligned = false; ///< the stretcher's next frame is the play head's
    double feedPos = 0;          ///< the next track frame the stretcher is fed
};

/// One deck's key-lock path: feeds the stretcher from the track at the recording's own speed,
/// keeps its stream on the play head (restarting it where the head jumps) and crossfades the
/// chunk between playing as a record and the stretched stream. Allocates at construction only.
class KeyLockPath {
public:
    /// A path for output at `sampleRate` Hz; `wide` lets the reader run its AVX2 copy.
    KeyLockPath(double sampleRate, bool wide);

    /// Fills the stretched stream for the chunk of `path` and mixes it into `lanes` (left and
    /// right of frame i at lanes[stride·i], holding the chunk read as a record) along the path
    /// crossfade: toward the stream while `stretch`, away from it otherwise. `speed` is the
    /// head's speed as a multiple of the recording's. audio thread only
    void run(KeyLockState& state, const float* trackL, const float* trackR, double last,
             double speedScale, const HeadPath& path, double speed, bool stretch, float* lanes,
             int stride, int count) noexcept;

private:
    void stretchChunk(KeyLockState& state, const float* trackL, const float* trackR, double last,
                      double speedScale, const HeadPath& path, double speed, bool follow,
                      int count) noexcept;
    void feed(KeyLockState& state, const float* trackL, const float* trackR, double last,
              double speedScale) noexcept;

    std::unique_ptr<KeyLockStretcher> stretcher_;
    bool wide_;
    float pathStep_; // path crossfade per frame
    // The feed block's read heads and gains (all 1), and the chunk in progress as it comes
    // out of the stretcher, left and right interleaved.
    double feedHeads_[KeyLockStretcher::kFeedFrames] = {};
    float feedGains_[KeyLockStretcher::kFeedFrames] = {};
    alignas(16) float stretched_[2 * KeyLockStretcher::kMaxTake] = {};
};

} // namespace padloom
