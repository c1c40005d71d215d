#include "dsp/PlayHead.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

// Time constants of the play head, in seconds.
constexpr double kScratchSmoothS = 0.003; // rate smoothing while the platter is held
constexpr double kStartS = 0.010;         // speed-up after play
constexpr double kStopS = 0.030;          // slow-down after stop
constexpr double kReleaseS = 0.030;       // back to play speed after a scratch
constexpr double kCoastS = 0.220;         // platter run-out after a scratch while stopped
constexpr double kPosS = 0.035;           // position-error gain of the scratch servo
constexpr double kFadeS = 0.003;          // de-click fade from 0 to 1

// Scratch servo: how the interval between platter events is estimated, in seconds.
constexpr double kDefaultEventS = 0.012;
constexpr double kMinEventS = 0.004;
constexpr double kMaxEventS = 0.025;
constexpr double kEventGapS = 0.050; // a longer gap is a pause, not an interval
constexpr double kEventSmoothing = 0.3;
constexpr double kExtrapolateIntervals = 1.5;

// Volume follows speed below 4 % of normal, so a slow platter fades out instead of buzzing.
constexpr double kAudibleSpeedInverse = 25.0;
constexpr float kSeamFade = 0.5f;     // fade dip at a loop seam
constexpr double kStoppedRate = 1e-5; // below this a stopped deck is at rest

// A steady chunk keeps this far (frames) inside the track.
constexpr double kSteadyMargin = 1e-3;

double coefficient(double seconds, double sr) { return 1.0 - std::exp(-1.0 / (seconds * sr)); }

} // namespace

PlayHead::PlayHead(double sr)
    : sampleRate_(sr), kScratch_(coefficient(kScratchSmoothS, sr)),
      kStart_(coefficient(kStartS, sr)), kStop_(coefficient(kStopS, sr)),
      kRelease_(coefficient(kReleaseS, sr)), kCoast_(coefficient(kCoastS, sr)),
      kPos_(1.0 / (kPosS * sr)), fadeStep_(static_cast<float>(1.0 / (kFadeS * sr))) {}

void PlayHead::advance(HeadState& r, const DeckSnapshot& s, const TrackSpan& t, int count,
                       bool steadyAllowed, HeadPath& path) const noexcept {
    // The clamp keeps the reader inside the guard frames even for one chunk in which the
    // pointer changed but its counter was not yet visible.
    double p = std::clamp(r.pos, 0.0, t.last);
    double v = r.rate;
    float e = r.fade;
    path.start = p;
    path.steady = false;
    path.ended = false;
    if (s.scratching)
        scratch(r, s, t, count, p, v, e, path);
    else
        play(r, s, t, count, steadyAllowed, p, v, e, path);
    r.pos = p;
    r.rate = v;
    r.fade = e;
}

// Both motion loops keep every value they use in locals: the frames they write go through
// pointers the compiler must assume may alias any double or float it reads from memory.
void PlayHead::scratch(HeadState& r, const DeckSnapshot& s, const TrackSpan& t, int count,
                       double& head, double& speed, float& fade,
                       HeadPath& path) const noexcept {
    const double sr = sampleRate_;
    const double speedToGain = kAudibleSpeedInverse / t.speedScale;
    const double last = t.last, kPos = kPos_, kScratch = kScratch_;
    const float trim = s.trim, fadeStep = fadeStep_;
    double* const pos = path.pos;
    float* const gain = path.gain;
    double p = head, v = speed;
    float e = fade;
    if (!r.wasScratching) {
        r.wasScratching = true;
        r.anchorPos = p;
        r.anchorAccum = s.scratchAccum;
        r.lastScratchSeq = s.scratchSeq;
        r.sinceEvent = 1e9;
    }
    if (r.eventInterval == 0) r.eventInterval = kDefaultEventS * sr;
    if (s.scratchSeq != r.lastScratchSeq) {
        r.lastScratchSeq = s.scratchSeq;
        if (r.sinceEvent < kEventGapS * sr) {
            const double seen = std::clamp(r.sinceEvent, kMinEventS * sr, kMaxEventS * sr);
            r.eventInterval += (seen - r.eventInterval) * kEventSmoothing;
        }
        r.sinceEvent = 0;
    }
    // Follow the hand extrapolated along its velocity for up to 1.5 event intervals after the
    // last event. Past that window the hand has stopped (a resting finger sends no events, so
    // the last velocity stays in the record): both the lead and the feed-forward drop out and
    // the servo settles on the held position itself.
    const double moved = (s.scratchAccum - r.anchorAccum) * t.trackRate;
    double hand = r.anchorPos + moved;
    const double handVel = s.scratchVel * t.speedScale;
    const double window = kExtrapolateIntervals * r.eventInterval;
    double o = r.sinceEvent;
    for (int i = 0; i < count; ++i) {
        const bool following = o < window;
        const double desired =
            (hand + (following ? o * handVel : 0.0) - p) * kPos + (following ? handVel : 0.0);
        v += (desired - v) * kScratch;
        p += v;
        if (p < 0) {
            p = 0;
            v = 0;
            hand = std::max(hand, 0.0);
        } else if (p > last) {
            p = last;
            v = 0;
            hand = std::min(hand, last);
        }
        if (e < 1.0f) e = std::min(e + fadeStep, 1.0f);
        pos[i] = p;
        gain[i] = static_cast<float>(std::min(std::abs(v) * speedToGain, 1.0)) * trim * e;
        o += 1;
    }
    head = p;
    speed = v;
    fade = e;
    r.sinceEvent = o;
    // A clamp at either end moves the anchor, so reversing the hand moves the head at once
    // instead of first unwinding the travel past the end.
    r.anchorPos = hand - moved;
}

void PlayHead::play(HeadState& r, const DeckSnapshot& s, const TrackSpan& t, int count,
                    bool steadyAllowed, double& head, double& speed, float& fade,
                    HeadPath& path) const noexcept {
    const double speedToGain = kAudibleSpeedInverse / t.speedScale;
    const double last = t.last;
    const float trim = s.trim, fadeStep = fadeStep_;
    const bool playing = s.playing, loading = t.loading;
    double* const pos = path.pos;
    float* const gain = path.gain;
    double p = head, v = speed;
    float e = fade;
    bool ended = false;
    if (r.wasScratching) {
        r.wasScratching = false;
        r.coasting = true;
    }
    const double target = playing ? (s.tempo + s.bend) * t.speedScale : 0.0;
    const double k = playing ? (r.coasting ? kRelease_ : kStart_) : (r.coasting ? kCoast_ : kStop_);
    const double loopEnd = std::min(s.loopOut * t.trackRate, last);
    const double loopLength = loopEnd - s.loopIn * t.trackRate;
    const bool wraps = s.loopOn && s.loopIn < s.loopOut && loopLength > 0;
    for (int i = 0; i < count;) {
        const double next = v + (target - v) * k;
        if (next == v) {
            // The smoothing has reached its fixed point, where one more step leaves the speed
            // as it is; it stays there until the head meets an end of the track. Until then a
            // frame only advances the head (and the fade), which keeps the serial chain per
            // frame down to one addition.
            const float speedGain = static_cast<float>(std::min(std::abs(v) * speedToGain, 1.0)) * trim;
            if (!wraps && e >= 1.0f) {
                // Neither a loop seam to watch nor a fade in progress: the most common frame
                // of all, kept as short as it gets.
                if (i == 0 && steadyAllowed) {
                    // Rounding is monotonic, so the heads move one way and the chunk's ends
                    // bound them all; the estimate of the far end errs by far less than the
                    // margin (a few ulps per addition, below 2^31 frames).
                    const double far = p + count * v;
                    if (std::min(p, far) - kSteadyMargin >= 0 &&
                        std::max(p, far) + kSteadyMargin <= last) {
                        path.steady = true;
                        path.steadyFrom = p;
                        path.steadyStep = v;
                        path.steadyGain = speedGain * e;
                        break;
                    }
                }
                for (; i < count; ++i) {
                    const double q = p + v;
                    if (!(q >= 0 && q <= last)) break;
                    p = q;
                    pos[i] = p;
                    gain[i] = speedGain * e;
                }
            }
            for (; i < count; ++i) {
                double q = p + v;
                float seam = e;
                if (wraps && p < loopEnd && loopEnd <= q) {
                    q -= loopLength;
                    seam = std::min(e, kSeamFade);
                }
                if (!(q >= 0 && q <= last)) break; // the full step below clamps the head
                p = q;
                e = seam;
                if (e < 1.0f) e = std::min(e + fadeStep, 1.0f);
                pos[i] = p;
                gain[i] = speedGain * e;
            }
            if (i == count) break;
        }
        double q = p + next;
        if (wraps && p < loopEnd && loopEnd <= q) {
            q -= loopLength;
            e = std::min(e, kSeamFade);
        }
        p = std::max(q, 0.0);
        if (p > last) {
            // The decoded end of a loading track holds the head without ending it.
            p = last;
            v = 0;
            if (playing && !loading) ended = true;
        } else {
            v = q < 0 ? 0.0 : next;
        }
        if (e < 1.0f) e = std::min(e + fadeStep, 1.0f);
        pos[i] = p;
        gain[i] = static_cast<float>(std::min(std::abs(v) * speedToGain, 1.0)) * trim * e;
        ++i;
    }
    path.ended = ended;
    const double miss = std::abs(v - target);
    const bool settled = std::abs(target) >= 1.0 ? miss < kSettledFraction * std::abs(target)
                                                 : miss < kSettledFraction;
    if (settled) r.coasting = false;
    if (!playing && std::abs(v) < kStoppedRate) v = 0;
    head = p;
    speed = v;
    fade = e;
}

} // namespace padloom
