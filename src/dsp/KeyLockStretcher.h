#pragma once

#include <memory>

namespace soundtouch {
class SoundTouch;
}

namespace padloom {

/// One deck's key lock: a time-domain stretcher (SoundTouch's WSOLA) that plays stereo frames
/// fed at the recording's own speed back at another tempo with the pitch unchanged. The mixer
/// feeds it, a block at a time, and takes its output. Every buffer it will ever need is
/// allocated and sized at construction; after that nothing here allocates, locks or waits.
class KeyLockStretcher {
public:
    /// A stretcher for output at `sampleRate` Hz, its buffers grown to their largest.
    explicit KeyLockStretcher(double sampleRate);
    ~KeyLockStretcher();
    KeyLockStretcher(const KeyLockStretcher&) = delete;
    KeyLockStretcher& operator=(const KeyLockStretcher&) = delete;

    /// Speeds the stretcher takes (multiples of the recording's speed); outside them a deck
    /// plays as a record. Sync and the widest tempo range stay inside.
    static constexpr double kMinSpeed = 0.25;
    static constexpr double kMaxSpeed = 2.0;
    /// Frames fed per block.
    static constexpr int kFeedFrames = 256;
    /// Frames taken per call at most.
    static constexpr int kMaxTake = 64;

    /// Drops everything held and starts a new stream at `speed`: the first frame taken after
    /// it is the first frame fed. audio thread only
    void restart(double speed) noexcept;
    /// Changes the speed of the stream in progress. audio thread only
    void setSpeed(double speed) noexcept;
    /// True when `count` frames are ready to take. audio thread only
    bool ready(int count) const noexcept;
    /// Where the next block goes: kFeedFrames interleaved stereo frames. audio thread only
    float* feedBlock() noexcept { return feed_.get(); }
    /// Hands the first `frames` frames of the feed block to the stretcher. audio thread only
    void feed(int frames) noexcept;
    /// Takes `count` ≤ kMaxTake frames: left of frame i at lanes[stride·i], right next to it;
    /// frames not ready yet come out silent. audio thread only
    void take(float* lanes, int stride, int count) noexcept;

private:
    std::unique_ptr<soundtouch::SoundTouch> touch_;
    std::unique_ptr<float[]> feed_;
    std::unique_ptr<float[]> out_;
};

} // namespace padloom
