#pragma once

#include "output/FrameRing.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

typedef struct SRC_STATE_tag SRC_STATE;

namespace padloom {

/// The headphone stream's side of the ring the master's callback fills: it plays the frames
/// at the pace of its own server's clock, which need not be the master's. A small, slow rate
/// adjustment (libsamplerate's band-limited converter, whose ratio may change from one call
/// to the next without a click) holds the ring at the depth that two callbacks' blocks need,
/// so that the headphones stay a constant time behind the master however far the two clocks
/// run apart. The depth is taken as if the master wrote continuously (its last write's count
/// carried forward at the rate to now): counted only at the instants the two callbacks happen
/// to meet, it would swing by a block as their phases slide past each other, and the speed
/// would chase that. Everything is allocated at construction.
class CueFollower {
public:
    /// For `ring`, read by a stream running at `rate` Hz (the mixer's rate). main thread only
    CueFollower(FrameRing& ring, double rate);
    ~CueFollower();
    CueFollower(const CueFollower&) = delete;
    CueFollower& operator=(const CueFollower&) = delete;
    /// True when the converter could be made.
    bool ok() const { return converter_ != nullptr; }

    /// Fills `frames` interleaved stereo frames to be played from `now` (CLOCK_MONOTONIC
    /// seconds), silence while the ring has not yet reached its depth (at the start and after
    /// running dry). `queued` is what the stream's server holds of it and has yet to play, in
    /// frames at the reader's rate, where the server lets that queue change under the stream
    /// (PulseAudio: its requests come in uneven bursts, and a stream that ran dry resumes with
    /// a longer queue); the speed then holds the ring and that queue together, the whole time
    /// from the master's write to the headphones. 0 where the server keeps it fixed. audio
    /// thread only
    void pull(float* out, int frames, double now, double queued = 0) noexcept;

    /// The most frames one `pull` will ask for, where the stream's server bounds it but asks
    /// for growing blocks as it goes (PulseAudio, as its buffer grows after running dry): the
    /// depth aimed at covers it from the start, since every later rise of the aim would be
    /// worked off slowly, a delay that creeps for half a minute. Call it on the thread that
    /// pulls, before the first pull.
    void expectPulls(int frames) noexcept { largestPull_ = std::max(largestPull_, frames); }

    /// The speed at which the ring is read, 1 = the master's pace. any thread
    double speed() const { return speed_.load(std::memory_order_relaxed); }
    /// The smoothed depth of the ring and the server's queue behind it, in frames. any thread
    double depth() const { return depth_.load(std::memory_order_relaxed); }
    /// The depth aimed at, in frames. any thread
    double targetDepth() const { return target_.load(std::memory_order_relaxed); }
    /// The server's smoothed queue of this stream, in frames (0 where it is not counted). any thread
    double queued() const { return queued_.load(std::memory_order_relaxed); }
    /// Times the ring ran dry and the headphones played silence until it refilled. any thread
    std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

    /// Frames added to the depth aimed at for the jitter of the callbacks' wake-ups (1.3 ms at
    /// 48 kHz).
    static constexpr int kMarginFrames = 64;
    /// The most the margin grows to, a margin's worth after each time the ring ran dry: a
    /// loaded machine wakes the callbacks late (21 ms at 48 kHz).
    static constexpr int kMostMarginFrames = 16 * kMarginFrames;
    /// The depth is smoothed over this long: the blocks of both callbacks come and go within
    /// it, and PulseAudio asks for a headphone stream's frames in uneven bursts.
    static constexpr double kSmoothSeconds = 2.0;
    /// A depth error is worked off over about this long (the proportional term). Slow on
    /// purpose: clocks part by parts per million, so the speed may follow slowly, and a quick
    /// loop turns the bursts' leftover ripple into a wandering delay.
    static constexpr double kCorrectSeconds = 6.0;
    /// The integral term's time: it removes the steady error a constant clock difference
    /// would otherwise leave (critically damped with the above, four times it).
    static constexpr double kIntegralSeconds = 24.0;
    /// For this long after the ring first fills, the server's queue is still reaching its
    /// size, and the delay aimed at follows it.
    static constexpr double kQueueSettleSeconds = 10.0;
    /// The most the speed departs from 1: sound cards' clocks differ by a few hundred parts
    /// per million; 0.5 % is far beyond and still inaudible as pitch.
    static constexpr double kMaxSkew = 0.005;

private:
    void restart(double now, double queued, double target) noexcept;
    double depthAt(double now) noexcept;

    FrameRing& ring_;
    double rate_;
    SRC_STATE* converter_ = nullptr;
    // Fed to the converter at a time. It keeps what it has been fed beyond what it needs, which
    // the depth cannot see: small pieces keep that to a third of a millisecond.
    static constexpr int kFeedFrames = 16;
    float feed_[2 * kFeedFrames] = {};
    int feedCount_ = 0, feedUsed_ = 0;
    bool primed_ = false;
    double depthAverage_ = 0, integral_ = 0;
    double queuedAverage_ = 0, queueAim_ = 0; // the server's queue of this stream, and where it is held
    double primedAt_ = 0;
    std::uint64_t stampHead_ = 0;
    double stampTime_ = 0;
    int largestPull_ = 0;
    int margin_ = kMarginFrames; // grows after running dry, up to kMostMarginFrames
    std::atomic<double> speed_{1.0}, depth_{0.0}, target_{0.0}, queued_{0.0};
    std::atomic<std::uint64_t> underruns_{0};
};

} // namespace padloom
