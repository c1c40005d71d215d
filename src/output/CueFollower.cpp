#include "output/CueFollower.h"

#include <samplerate.h>

#include <algorithm>
#include <cstring>

namespace padloom {

CueFollower::CueFollower(FrameRing& ring, double rate) : ring_(ring), rate_(rate) {
    int error = 0;
    converter_ = src_new(SRC_SINC_FASTEST, 2, &error);
}

CueFollower::~CueFollower() {
    if (converter_) src_delete(converter_);
}

void CueFollower::restart(double now, double queued, double target) noexcept {
    feedCount_ = feedUsed_ = 0;
    src_reset(converter_);
    const double excess = depthAt(now) - target;
    if (excess > 0) ring_.skip(static_cast<std::size_t>(excess));
    // The integral keeps what it learnt of the clocks' ratio: started again from nothing after
    // running dry, a clock far off would run it dry again and again.
    // The server's queue is held, with the ring, where it is now; while the stream starts
    // it is still filling, and the aim follows it for a while (see pull).
    queuedAverage_ = queueAim_ = queued;
    primedAt_ = now;
    depthAverage_ = depthAt(now) + queued;
    primed_ = true;
}

double CueFollower::depthAt(double now) noexcept {
    std::uint64_t head = 0;
    double when = 0;
    if (ring_.lastWrite(head, when)) stampHead_ = head, stampTime_ = when;
    // Carried forward at most one block: a master that stopped writing is not imagined on.
    const double ahead = std::clamp((now - stampTime_) * rate_, 0.0, static_cast<double>(ring_.largestWrite()));
    return static_cast<double>(stampHead_) + ahead - static_cast<double>(ring_.readCount()) +
           (feedCount_ - feedUsed_) - static_cast<double>(ring_.largestWrite());
}

void CueFollower::pull(float* out, int frames, double now, double queued) noexcept {
    if (frames <= 0) return;
    largestPull_ = std::max(largestPull_, frames);
    // Deep enough for this call's block at any phase of the master's writes: the depth counts
    // the frames of a write only as they fall due, half a block behind on average.
    const double target = static_cast<double>(largestPull_) + 0.5 * static_cast<double>(ring_.largestWrite()) + margin_;
    target_.store(target, std::memory_order_relaxed);
    const double depth = depthAt(now);
    if (!converter_ || (!primed_ && depth < target)) {
        std::memset(out, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
        return;
    }
    // Primed now, or far too deep (the master ran on while this stream was held up): start
    // again at the depth aimed at rather than playing that late for the next minute.
    if (!primed_ || depth > 4 * target + FrameRing::kCapacity / 8) restart(now, queued, target);

    const double dt = frames / rate_;
    const double smooth = std::min(1.0, dt / kSmoothSeconds);
    // The delay held is the ring's and the server's queue's together: where the server keeps
    // more of the stream (PulseAudio, after it ran dry), the ring gives up as much, rather
    // than the headphones falling that much further behind.
    depthAverage_ += (depthAt(now) + queued - depthAverage_) * smooth;
    queuedAverage_ += (queued - queuedAverage_) * smooth;
    if (now - primedAt_ < kQueueSettleSeconds) queueAim_ = queuedAverage_;
    queued_.store(queuedAverage_, std::memory_order_relaxed);
    target_.store(target + queueAim_, std::memory_order_relaxed);

    const double error = depthAverage_ - target - queueAim_;
    const double bound = kMaxSkew * rate_ * kCorrectSeconds * kIntegralSeconds;
    integral_ = std::clamp(integral_ + error * dt, -bound, bound);
    const double speed = std::clamp(1.0 + (error + integral_ / kIntegralSeconds) / (rate_ * kCorrectSeconds),
                                    1.0 - kMaxSkew, 1.0 + kMaxSkew);
    speed_.store(speed, std::memory_order_relaxed);
    depth_.store(depthAverage_, std::memory_order_relaxed);

    int produced = 0;
    while (produced < frames) {
        if (feedUsed_ == feedCount_) {
            feedCount_ = static_cast<int>(ring_.read(feed_, kFeedFrames));
            feedUsed_ = 0;
            if (feedCount_ == 0) {
                // Dry: silence until the ring is deep enough again.
                std::memset(out + 2 * produced, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames - produced));
                underruns_.fetch_add(1, std::memory_order_relaxed);
                margin_ = std::min(margin_ + kMarginFrames, kMostMarginFrames);
                primed_ = false;
                return;
            }
        }
        SRC_DATA data{};
        data.data_in = feed_ + 2 * feedUsed_;
        data.input_frames = feedCount_ - feedUsed_;
        data.data_out = out + 2 * produced;
        data.output_frames = frames - produced;
        data.src_ratio = 1.0 / speed;
        if (src_process(converter_, &data) != 0 || (data.input_frames_used == 0 && data.output_frames_gen == 0)) {
            std::memset(out + 2 * produced, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames - produced));
            return;
        }
        feedUsed_ += static_cast<int>(data.input_frames_used);
        produced += static_cast<int>(data.output_frames_gen);
    }
}

} // namespace padloom
