#include "dsp/KeyLockPath.h"

#include "dsp/HermiteReader.h"

#include <algorithm>

namespace padloom {
namespace {

constexpr double kPathFadeS = 0.010; // crossfade between playing as a record and stretched

} // namespace

KeyLockPath::KeyLockPath(double sampleRate, bool wide)
    : stretcher_(std::make_unique<KeyLockStretcher>(sampleRate)), wide_(wide),
      pathStep_(static_cast<float>(1.0 / (kPathFadeS * sampleRate))) {
    std::fill_n(feedGains_, KeyLockStretcher::kFeedFrames, 1.0f);
}

void KeyLockPath::run(KeyLockState& state, const float* trackL, const float* trackR, double last,
                      double speedScale, const HeadPath& path, double speed, bool stretch,
                      float* lanes, int stride, int count) noexcept {
    stretchChunk(state, trackL, trackR, last, speedScale, path, speed, stretch, count);
    const float to = stretch ? 1.0f : 0.0f;
    float m = state.pathMix;
    for (int i = 0; i < count; ++i) {
        m = stretch ? std::min(m + pathStep_, to) : std::max(m - pathStep_, to);
        const float g = path.gain[i] * m;
        float* frame = lanes + stride * i;
        if (m >= 1.0f) {
            frame[0] = stretched_[2 * i] * g;
            frame[1] = stretched_[2 * i + 1] * g;
        } else {
            frame[0] = frame[0] * (1.0f - m) + stretched_[2 * i] * g;
            frame[1] = frame[1] * (1.0f - m) + stretched_[2 * i + 1] * g;
        }
    }
    state.pathMix = m;
}

void KeyLockPath::stretchChunk(KeyLockState& r, const float* trackL, const float* trackR,
                               double last, double speedScale, const HeadPath& path,
                               double speed, bool follow, int count) noexcept {
    KeyLockStretcher& k = *stretcher_;
    if (!follow) {
        // Fading out: the stream goes on where it was, at its own speed.
        while (!k.ready(count)) feed(r, trackL, trackR, last, speedScale);
        k.take(stretched_, 2, count);
        return;
    }
    // The head moves forward only here, so a step back is a loop seam; the stream restarts
    // there, as it does wherever it is not aligned with the head (key lock on, a seek, a swap).
    const double* heads = path.pos;
    double previous = path.start;
    for (int a = 0; a < count;) {
        int b = a + 1;
        while (b < count && heads[b] >= heads[b - 1]) ++b;
        if (!r.stretchAligned || heads[a] < previous) {
            // The stretcher's first frame after a restart is the first frame fed (its first
            // sequence goes out as it came in), so the feed starts at the head itself.
            k.restart(speed);
            r.feedPos = heads[a];
            r.stretchAligned = true;
        } else {
            k.setSpeed(speed);
        }
        while (!k.ready(b - a)) feed(r, trackL, trackR, last, speedScale);
        k.take(stretched_ + 2 * a, 2, b - a);
        previous = heads[b - 1];
        a = b;
    }
}

void KeyLockPath::feed(KeyLockState& r, const float* trackL, const float* trackR, double last,
                       double speedScale) noexcept {
    // One block of the track at the recording's own speed from the feed head; silence where
    // the head lies outside the track.
    constexpr int n = KeyLockStretcher::kFeedFrames;
    float* block = stretcher_->feedBlock();
    int from = n, to = 0;
    for (int j = 0; j < n; ++j) {
        const double h = r.feedPos + j * speedScale;
        feedHeads_[j] = h;
        if (h >= 0 && h <= last) {
            from = std::min(from, j);
            to = j + 1;
        }
    }
    std::fill_n(block, 2 * n, 0.0f);
    if (from < to)
        hermite::readAt(trackL, trackR, feedHeads_ + from, feedGains_ + from, block + 2 * from, 2,
                        to - from, wide_ && last < hermite::kWideHeadLimit);
    stretcher_->feed(n);
    r.feedPos += n * speedScale;
}

} // namespace padloom
