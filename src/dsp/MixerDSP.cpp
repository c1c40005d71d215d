#include "dsp/MixerDSP.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The wide interpolator indexes frames with 32-bit integers.
constexpr double kWideReadLimit = 2147483647.0;
// A track this short cannot feed the four-point interpolator; it plays as silence.
constexpr std::int64_t kMinFrames = 4;
// Volume follows speed below 4 % of normal, so a slow platter fades out instead of buzzing.
constexpr double kAudibleSpeedInverse = 25.0;
constexpr float kSeamFade = 0.5f;         // fade dip at a loop seam
constexpr double kSettledFraction = 0.01; // coasting ends within 1 % of the target speed
constexpr double kStoppedRate = 1e-5;     // below this a stopped deck is at rest

// Key lock.
constexpr double kPathFadeS = 0.010; // crossfade between playing as a record and stretched
// A track still being decoded is stretched only while this much of it lies decoded ahead of
// the play head, so the stretcher's read-ahead never meets the decoded end.
constexpr double kStretchLeadS = 1.0;

// Knobs.
constexpr double kKnobSmoothS = 0.012;
constexpr float kKnobSnap = 5e-4f;
constexpr float kRecomputeStep = 0.001f;
constexpr double kBoostDb = 6.0;
constexpr double kLowCutDb = 40.0, kMidCutDb = 26.0, kHighCutDb = 40.0;
constexpr double kLowShelfHz = 200.0, kMidPeakHz = 1000.0, kHighShelfHz = 3500.0;
constexpr double kMidQ = 0.7;
constexpr float kFilterDeadZone = 0.02f;
constexpr float kFilterOff = -9.0f; // never a knob value: forces the next computation
constexpr double kFilterQ = 1.1;
constexpr double kLowPassTopHz = 18000.0, kLowPassSweep = 0.005; // 18 kHz down to 90 Hz
constexpr double kHighPassBottomHz = 25.0, kHighPassSweep = 280.0; // 25 Hz up to 7 kHz
constexpr double kMaxCutoffOfRate = 0.45;

// A deck below this gain (−60 dB) in the master counts as not heard.
constexpr float kAudibleGain = 1e-3f;

// Master section.
constexpr float kClipLimit = 1.5f;
constexpr float kClipCubic = 4.0f / 27.0f; // x − (4/27)x³ has slope 0 and value 1 at 1.5

double coefficient(double seconds, double sr) { return 1.0 - std::exp(-1.0 / (seconds * sr)); }

// How far a smoothed knob moves toward its target over a chunk of `count` frames.
float knobStep(int count, double sr) {
    return static_cast<float>(1.0 - std::exp(-count / (kKnobSmoothS * sr)));
}

template <typename T> T finiteOr(T v, T fallback) noexcept {
    return std::isfinite(v) ? v : fallback;
}

// Four-point, third-order Hermite (Catmull–Rom) between y[0] and y[1] at fraction f.
inline float hermite(const float* y, float f) noexcept {
    const float c = (y[1] - y[-1]) * 0.5f;
    const float w = y[0] - y[1];
    const float a = (y[2] - y[0]) * 0.5f + w + (c + w);
    const float b = c + w + a;
    return ((a * f - b) * f + c) * f + y[0];
}

// Reads both channels at the recorded heads, scaled by the recorded gains, into `lanes`
// (left, right of frame i at lanes[stride·i] and lanes[stride·i + 1]). On x86 two frames of
// both channels go through the interpolator at once, one lane each, with the same
// single-precision operations as the scalar form, so both give identical samples.
void readFrames(const float* trackL, const float* trackR, const double* heads,
                const float* gains, float* lanes, int stride, int count) noexcept {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 1 < count; i += 2) {
        const auto n0 = static_cast<std::int64_t>(heads[i]);
        const auto n1 = static_cast<std::int64_t>(heads[i + 1]);
        const auto f0 = static_cast<float>(heads[i] - static_cast<double>(n0));
        const auto f1 = static_cast<float>(heads[i + 1] - static_cast<double>(n1));
        __m128 ym1 = _mm_loadu_ps(trackL + n0 - 1); // y[-1], y[0], y[1], y[2]
        __m128 y0 = _mm_loadu_ps(trackR + n0 - 1);
        __m128 y1 = _mm_loadu_ps(trackL + n1 - 1);
        __m128 y2 = _mm_loadu_ps(trackR + n1 - 1);
        _MM_TRANSPOSE4_PS(ym1, y0, y1, y2); // lanes: left i, right i, left i+1, right i+1
        const __m128 f = _mm_set_ps(f1, f1, f0, f0);
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 c = _mm_mul_ps(_mm_sub_ps(y1, ym1), half);
        const __m128 w = _mm_sub_ps(y0, y1);
        const __m128 a = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(y2, y0), half), w),
                                    _mm_add_ps(c, w));
        const __m128 b = _mm_add_ps(_mm_add_ps(c, w), a);
        __m128 v = _mm_sub_ps(_mm_mul_ps(a, f), b);
        v = _mm_add_ps(_mm_mul_ps(v, f), c);
        v = _mm_add_ps(_mm_mul_ps(v, f), y0);
        v = _mm_mul_ps(v, _mm_set_ps(gains[i + 1], gains[i + 1], gains[i], gains[i]));
        _mm_storel_pi(reinterpret_cast<__m64*>(lanes + stride * i), v);
        _mm_storeh_pi(reinterpret_cast<__m64*>(lanes + stride * (i + 1)), v);
    }
#endif
    for (; i < count; ++i) {
        const auto n = static_cast<std::int64_t>(heads[i]);
        const auto f = static_cast<float>(heads[i] - static_cast<double>(n));
        lanes[stride * i] = hermite(trackL + n, f) * gains[i];
        lanes[stride * i + 1] = hermite(trackR + n, f) * gains[i];
    }
}

#if defined(__x86_64__)
// Samples y[-1] … y[2] around frames `lo` (low half) and `hi` (high half) of one channel.
[[gnu::target("avx2")]] inline __m256 windows(const float* track, std::int32_t lo,
                                              std::int32_t hi) noexcept {
    return _mm256_set_m128(_mm_loadu_ps(track + hi - 1), _mm_loadu_ps(track + lo - 1));
}

// x0 x0 x1 x1 | x2 x2 x3 x3: one value per frame, for both channels of it.
[[gnu::target("avx2")]] inline __m256 perFrame(__m128 x) noexcept {
    return _mm256_set_m128(_mm_unpackhi_ps(x, x), _mm_unpacklo_ps(x, x));
}

// Reads four frames at `heads` (frames i … i+3), scaled by `gains`, into lanes[stride·i] …
// as readFrames does: the same single-precision operations, lane for lane, on twice the lanes.
// The heads must lie below 2^31 (32-bit frame indices).
[[gnu::target("avx2"), gnu::always_inline]] inline void readFourWide(const float* trackL, const float* trackR,
                                                 __m256d heads, __m128 gains, float* lanes,
                                                 int stride) noexcept {
    // Truncation toward zero, as the integer conversion of the scalar form.
    const __m256d whole = _mm256_round_pd(heads, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m128 fractions = _mm256_cvtpd_ps(_mm256_sub_pd(heads, whole));
    alignas(16) std::int32_t n[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(n), _mm256_cvttpd_epi32(heads));
    // 128-bit halves: frames i and i+1, frames i+2 and i+3.
    const __m256 a = windows(trackL, n[0], n[2]);
    const __m256 b = windows(trackR, n[0], n[2]);
    const __m256 c = windows(trackL, n[1], n[3]);
    const __m256 d = windows(trackR, n[1], n[3]);
    const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
    const __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
    // Per half: left i, right i, left i+1, right i+1 of y[-1], y[0], y[1], y[2].
    const __m256 ym1 = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 y0 = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 y1 = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 y2 = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 f = perFrame(fractions);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 cc = _mm256_mul_ps(_mm256_sub_ps(y1, ym1), half);
    const __m256 w = _mm256_sub_ps(y0, y1);
    const __m256 aa = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(y2, y0), half), w),
                                    _mm256_add_ps(cc, w));
    const __m256 bb = _mm256_add_ps(_mm256_add_ps(cc, w), aa);
    __m256 v = _mm256_sub_ps(_mm256_mul_ps(aa, f), bb);
    v = _mm256_add_ps(_mm256_mul_ps(v, f), cc);
    v = _mm256_add_ps(_mm256_mul_ps(v, f), y0);
    v = _mm256_mul_ps(v, perFrame(gains));
    const __m128 lo = _mm256_castps256_ps128(v), hi = _mm256_extractf128_ps(v, 1);
    _mm_storel_pi(reinterpret_cast<__m64*>(lanes), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lanes + stride), lo);
    _mm_storel_pi(reinterpret_cast<__m64*>(lanes + 2 * stride), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(lanes + 3 * stride), hi);
}

// readFrames for AVX2 machines, four frames per step. Returns the number of frames read, a
// multiple of four; readFrames does the rest.
[[gnu::target("avx2")]] int readFramesWide(const float* trackL, const float* trackR,
                                           const double* heads, const float* gains,
                                           float* lanes, int stride, int count) noexcept {
    int i = 0;
    for (; i + 4 <= count; i += 4)
        readFourWide(trackL, trackR, _mm256_loadu_pd(heads + i), _mm_loadu_ps(gains + i),
                     lanes + stride * i, stride);
    return i;
}

// A settled head on AVX2 machines: advances `head` by `speed` per frame and reads each frame
// at `gain`, four frames per step, while the head stays within 0 … `last`. The head moves by
// the same additions as the motion loop's, but its serial chain now overlaps the reading
// instead of running in a loop of its own. Returns the frames done, a multiple of four.
[[gnu::target("avx2")]] int readSettledWide(const float* trackL, const float* trackR,
                                            double& head, double speed, double last,
                                            float gain, float* lanes, int stride,
                                            int count) noexcept {
    double p = head;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const double h0 = p + speed, h1 = h0 + speed, h2 = h1 + speed, h3 = h2 + speed;
        // Rounding is monotonic, so the heads move one way: the two ends bound them all.
        if (!(std::min(h0, h3) >= 0 && std::max(h0, h3) <= last)) break;
        p = h3;
        readFourWide(trackL, trackR, _mm256_set_pd(h3, h2, h1, h0), _mm_set1_ps(gain),
                     lanes + stride * i, stride);
    }
    head = p;
    return i;
}
#endif

#if defined(__SSE2__)
inline __m128 abs4(__m128 x) noexcept {
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
}

// MixerDSP::softClip on four lanes. minps and maxps return their second operand when either
// is not a number, so the operand order makes them std::clamp's comparisons.
inline __m128 softClip4(__m128 x) noexcept {
    const __m128 c = _mm_max_ps(_mm_set1_ps(-kClipLimit), _mm_min_ps(_mm_set1_ps(kClipLimit), x));
    return _mm_sub_ps(c, _mm_mul_ps(_mm_set1_ps(kClipCubic), _mm_mul_ps(_mm_mul_ps(c, c), c)));
}

// x where it is finite, else 0: a NaN or infinity from one deck must not silence the other
// in the sum, nor reach the output.
inline __m128 finite4(__m128 x) noexcept {
    return _mm_and_ps(x, _mm_cmple_ps(abs4(x), _mm_set1_ps(std::numeric_limits<float>::max())));
}

inline float largestLane(__m128 x) noexcept {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, x);
    return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}
#endif

// Flushes denormals to zero for the scope of one render call and restores the caller's mode.
class DenormalGuard {
public:
#if defined(__SSE2__)
    DenormalGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFtzDaz); }
    ~DenormalGuard() { _mm_setcsr(saved_); }

private:
    static constexpr unsigned kFtzDaz = 0x8040; // flush-to-zero (bit 15), denormals-are-zero (6)
    unsigned saved_;
#elif defined(__aarch64__)
    DenormalGuard() noexcept {
        asm volatile("mrs %0, fpcr" : "=r"(saved_));
        asm volatile("msr fpcr, %0" : : "r"(saved_ | kFlushToZero));
    }
    ~DenormalGuard() { asm volatile("msr fpcr, %0" : : "r"(saved_)); }

private:
    static constexpr std::uint64_t kFlushToZero = 1ull << 24;
    std::uint64_t saved_;
#endif
};

} // namespace

MixerDSP::MixerDSP(double sampleRate, Kernels kernels)
    : sampleRate_(sampleRate), decks_(new DeckShared[2]), master_(new MasterShared),
      rt_(new DeckRT[2]),
      kScratch_(coefficient(kScratchSmoothS, sampleRate)),
      kStart_(coefficient(kStartS, sampleRate)), kStop_(coefficient(kStopS, sampleRate)),
      kRelease_(coefficient(kReleaseS, sampleRate)), kCoast_(coefficient(kCoastS, sampleRate)),
      kPos_(1.0 / (kPosS * sampleRate)), fadeStep_(static_cast<float>(1.0 / (kFadeS * sampleRate))),
      knobStepFull_(knobStep(kChunk, sampleRate)), wide_(wideKernels(kernels)) {
    static_assert(KeyLockStretcher::kMaxTake >= kChunk);
    for (auto& k : stretchers_) k = std::make_unique<KeyLockStretcher>(sampleRate);
    std::fill_n(feedGains_, KeyLockStretcher::kFeedFrames, 1.0f);
    pathStep_ = static_cast<float>(1.0 / (kPathFadeS * sampleRate));
}

void MixerDSP::setSampleRate(double sampleRate) {
    sampleRate_ = sampleRate;
    kScratch_ = coefficient(kScratchSmoothS, sampleRate);
    kStart_ = coefficient(kStartS, sampleRate);
    kStop_ = coefficient(kStopS, sampleRate);
    kRelease_ = coefficient(kReleaseS, sampleRate);
    kCoast_ = coefficient(kCoastS, sampleRate);
    kPos_ = 1.0 / (kPosS * sampleRate);
    fadeStep_ = static_cast<float>(1.0 / (kFadeS * sampleRate));
    knobStepFull_ = knobStep(kChunk, sampleRate);
    pathStep_ = static_cast<float>(1.0 / (kPathFadeS * sampleRate));
    for (auto& k : stretchers_) k = std::make_unique<KeyLockStretcher>(sampleRate);
    // The filter sections' coefficients depend on the rate: recompute them at the next chunk
    // and start from a quiet history.
    for (int d = 0; d < 2; ++d) {
        DeckRT& r = rt_[d];
        r.lowC = r.midC = r.highC = -1.0f;
        r.filterC = -9.0f;
        r.low = Biquad{};
        r.mid = Biquad{};
        r.high = Biquad{};
        r.filt = Biquad{};
        r.pathMix = 0.0f;
        r.stretchAligned = false;
    }
}

MixerDSP::~MixerDSP() {
    delete[] decks_;
    delete master_;
    delete[] rt_;
}

std::pair<float, float> MixerDSP::crossfaderGains(float x) noexcept {
    const auto silent = static_cast<float>(std::cos(std::numbers::pi / 2));
    if (!(x < 1.0f)) return {silent, 1.0f};
    if (x < 0.0f) return {1.0f, silent};
    const float g0 = x <= 0.5f ? 1.0f : static_cast<float>(std::cos((x - 0.5) * std::numbers::pi));
    const float g1 = x >= 0.5f ? 1.0f : static_cast<float>(std::cos((0.5 - x) * std::numbers::pi));
    return {g0, g1};
}

float MixerDSP::softClip(float x) noexcept {
    const float c = std::clamp(x, -kClipLimit, kClipLimit);
    return c - kClipCubic * (c * c * c);
}

double MixerDSP::eqGainDb(double u, double cutDb) noexcept {
    if (u >= 1.0) return kBoostDb;
    if (u >= 0.5) return 2.0 * kBoostDb * (u - 0.5);
    if (u >= 0.0) return -cutDb * std::pow(1.0 - 2.0 * u, 1.5);
    return -cutDb;
}

void MixerDSP::render(int frames, float* outL, float* outR) noexcept {
    render(frames, outL, outR, nullptr, nullptr);
}

void MixerDSP::render(int frames, float* outL, float* outR, float* phonesL, float* phonesR) noexcept {
    if (frames <= 0) return;
    DenormalGuard denormals;
    for (int start = 0; start < frames; start += kChunk) {
        const int count = std::min(kChunk, frames - start);
        const auto [gain0, gain1] = crossfaderGains(master_->crossfader.load(kRelaxed));
        const Voice voices[2] = {renderVoice(0, count, gain0), renderVoice(1, count, gain1)};

        SectionChain chains[2] = {};
        for (int d = 0; d < 2; ++d) {
            DeckRT& r = rt_[d];
            if (voices[d].active)
                chains[d] = {&r.low, &r.mid, &r.high, r.filterOn ? &r.filt : nullptr};
        }
        processVoicePair(chains[0], chains[1], voices_, count, wide_);
        const float master = finiteOr(master_->gain.load(kRelaxed), 0.0f);
        for (int d = 0; d < 2; ++d) {
            const bool heard = voices[d].active && rt_[d].rate != 0 &&
                               voices[d].gainTo * master > kAudibleGain;
            decks_[d].audible.store(heard, kRelaxed);
        }

        mixVoices(voices, count, outL + start, outR + start);
        if (phonesL && phonesR)
            mixPhones(voices, count, outL + start, outR + start, phonesL + start, phonesR + start);
    }
#ifndef NDEBUG
    for (int i = 0; i < frames; ++i) assert(std::isfinite(outL[i]) && std::isfinite(outR[i]));
#endif
}

void MixerDSP::mixVoices(const Voice (&voices)[2], int count, float* outL,
                         float* outR) noexcept {
    // The channel gain ramps across the chunk so fader and crossfader moves do not click.
    float from[2], step[2];
    for (int d = 0; d < 2; ++d) {
        from[d] = voices[d].gainFrom;
        step[d] = (voices[d].gainTo - from[d]) / static_cast<float>(count);
    }
    const float gain = finiteOr(master_->gain.load(kRelaxed), 0.0f);
    float deckPeak[2] = {0, 0};
    float peakL = 0, peakR = 0;
    int i = 0;
#if defined(__SSE2__)
    // Four frames at a time, transposed so that each register holds one channel of one deck.
    // Every lane performs the operations of the scalar loop below in the same order; the
    // peaks are maxima, which come out the same in any order.
    const __m128 from0 = _mm_set1_ps(from[0]), step0 = _mm_set1_ps(step[0]);
    const __m128 from1 = _mm_set1_ps(from[1]), step1 = _mm_set1_ps(step[1]);
    const __m128 master = _mm_set1_ps(gain);
    __m128 peak0 = _mm_setzero_ps(), peak1 = _mm_setzero_ps();
    __m128 peakLs = _mm_setzero_ps(), peakRs = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4) {
        __m128 x0 = _mm_load_ps(voices_ + kLanes * i);
        __m128 y0 = _mm_load_ps(voices_ + kLanes * (i + 1));
        __m128 x1 = _mm_load_ps(voices_ + kLanes * (i + 2));
        __m128 y1 = _mm_load_ps(voices_ + kLanes * (i + 3));
        _MM_TRANSPOSE4_PS(x0, y0, x1, y1); // deck 0 left, deck 0 right, deck 1 left, right
        x0 = finite4(x0), y0 = finite4(y0), x1 = finite4(x1), y1 = finite4(y1);
        const __m128 n = _mm_cvtepi32_ps(_mm_set_epi32(i + 4, i + 3, i + 2, i + 1));
        const __m128 g0 = _mm_add_ps(from0, _mm_mul_ps(step0, n));
        const __m128 g1 = _mm_add_ps(from1, _mm_mul_ps(step1, n));
        const __m128 zero = _mm_setzero_ps();
        __m128 l = _mm_add_ps(_mm_add_ps(zero, _mm_mul_ps(g0, x0)), _mm_mul_ps(g1, x1));
        __m128 r = _mm_add_ps(_mm_add_ps(zero, _mm_mul_ps(g0, y0)), _mm_mul_ps(g1, y1));
        l = softClip4(_mm_mul_ps(l, master));
        r = softClip4(_mm_mul_ps(r, master));
        _mm_storeu_ps(outL + i, l);
        _mm_storeu_ps(outR + i, r);
        peak0 = _mm_max_ps(_mm_max_ps(abs4(y0), abs4(x0)), peak0);
        peak1 = _mm_max_ps(_mm_max_ps(abs4(y1), abs4(x1)), peak1);
        peakLs = _mm_max_ps(abs4(l), peakLs);
        peakRs = _mm_max_ps(abs4(r), peakRs);
    }
    deckPeak[0] = largestLane(peak0);
    deckPeak[1] = largestLane(peak1);
    peakL = largestLane(peakLs);
    peakR = largestLane(peakRs);
#endif
    for (; i < count; ++i) {
        const float* frame = voices_ + kLanes * i;
        // Deck 0 is added to silence first, then deck 1, as two passes over a zeroed
        // buffer would. A deck without a track has zero gain and zero samples, and adding
        // its +0 changes nothing: a sum that starts from +0 is never −0.
        float l = 0.0f, r = 0.0f;
        for (int d = 0; d < 2; ++d) {
            const float g = from[d] + step[d] * static_cast<float>(i + 1);
            const float x = finiteOr(frame[2 * d], 0.0f), y = finiteOr(frame[2 * d + 1], 0.0f);
            l += g * x;
            r += g * y;
            deckPeak[d] = std::max(deckPeak[d], std::max(std::abs(x), std::abs(y)));
        }
        l = softClip(l * gain);
        r = softClip(r * gain);
        outL[i] = l;
        outR[i] = r;
        peakL = std::max(peakL, std::abs(l));
        peakR = std::max(peakR, std::abs(r));
    }
    for (int d = 0; d < 2; ++d)
        if (voices[d].active) raisePeak(decks_[d].peak, deckPeak[d]);
    raisePeak(master_->peakL, peakL);
    raisePeak(master_->peakR, peakR);
}

void MixerDSP::mixPhones(const Voice (&voices)[2], int count, const float* outL, const float* outR,
                         float* phonesL, float* phonesR) noexcept {
    const float mix = std::clamp(finiteOr(master_->headphoneMix.load(kRelaxed), 0.0f), 0.0f, 1.0f);
    const float level = std::max(finiteOr(master_->headphoneLevel.load(kRelaxed), 0.0f), 0.0f);
    bool cued[2];
    for (int d = 0; d < 2; ++d) cued[d] = voices[d].active && decks_[d].headphoneCue.load(kRelaxed);
    for (int i = 0; i < count; ++i) {
        const float* frame = voices_ + kLanes * i;
        float l = 0.0f, r = 0.0f;
        for (int d = 0; d < 2; ++d) {
            if (!cued[d]) continue;
            l += finiteOr(frame[2 * d], 0.0f);
            r += finiteOr(frame[2 * d + 1], 0.0f);
        }
        phonesL[i] = softClip(level * ((1.0f - mix) * l + mix * outL[i]));
        phonesR[i] = softClip(level * ((1.0f - mix) * r + mix * outR[i]));
    }
}

MixerDSP::Voice MixerDSP::renderVoice(int d, int count, float xfGain) noexcept {
    DeckShared& s = decks_[d];
    DeckRT& r = rt_[d];
    const double sr = sampleRate_;

    // One snapshot of the record per chunk. Each counter is loaded (acquire) before the fields
    // it covers; the track counter before the pointer, so a new counter always brings the new
    // track with it. The seek counter comes first of all: a seek made after a track swap then
    // always brings that swap with it, instead of landing on the replaced track (and being
    // undone by the swap's return to the start on the next chunk).
    const std::uint32_t seekSeq = s.seekSeq.load(kAcquire);
    const double seekPos = finiteOr(s.seekPos.load(kRelaxed), 0.0);
    const std::uint32_t trackSeq = s.trackSeq.load(kAcquire);
    const TrackRef* track = s.track.load(kAcquire);
    const std::uint32_t scratchSeq = s.scratchSeq.load(kAcquire);
    const bool scratching = s.scratching.load(kRelaxed);
    const double scratchAccum = finiteOr(s.scratchAccum.load(kRelaxed), r.anchorAccum);
    const double scratchVel = finiteOr(s.scratchVel.load(kRelaxed), 0.0);
    const bool playing = s.playing.load(kRelaxed);
    const double tempo = finiteOr(s.tempo.load(kRelaxed), 0.0);
    const double bend = finiteOr(s.bend.load(kRelaxed), 0.0);
    const float fader = finiteOr(s.fader.load(kRelaxed), 0.0f);
    const float eqLow = finiteOr(s.eqLow.load(kRelaxed), 0.5f);
    const float eqMid = finiteOr(s.eqMid.load(kRelaxed), 0.5f);
    const float eqHigh = finiteOr(s.eqHigh.load(kRelaxed), 0.5f);
    const float filter = finiteOr(s.filter.load(kRelaxed), 0.0f);
    const float trim = finiteOr(s.trim.load(kRelaxed), 0.0f);
    const bool loopOn = s.loopOn.load(kRelaxed);
    const double loopIn = finiteOr(s.loopIn.load(kRelaxed), 0.0);
    const double loopOut = finiteOr(s.loopOut.load(kRelaxed), 0.0);
    const bool keylock = s.keylock.load(kRelaxed);

    float* const lanes = voices_ + 2 * d;
    const auto silence = [&] {
        r.gain = 0;
        r.rate = 0;
        s.rate.store(0.0, kRelaxed);
        for (int i = 0; i < count; ++i) lanes[kLanes * i] = lanes[kLanes * i + 1] = 0.0f;
        s.trackAck.store(trackSeq, kRelease);
        return Voice{};
    };
    // A track still being decoded: only its published frames exist for this chunk.
    const bool loading = track && !track->complete.load(kAcquire);
    const std::int64_t frames = track ? track->frames.load(kAcquire) : 0;
    if (!track || !(track->sampleRate > 0) || (frames <= kMinFrames && !loading))
        return silence();
    const float* trackL = track->left;
    const float* trackR = track->right;
    const double last = static_cast<double>(frames - 1);
    const double trackRate = track->sampleRate;
    const double speedScale = trackRate / sr; // track frames per output frame at normal speed

    bool jumped = false; // a seek or a swap moved the head this chunk
    if (trackSeq != r.lastTrackSeq) {
        r.lastTrackSeq = trackSeq;
        r.fade = 0;
        r.pos = 0;
        r.rate = 0;
        r.wasScratching = r.coasting = false;
        r.stretchAligned = false;
        jumped = true;
        r.low.reset();
        r.mid.reset();
        r.high.reset();
        r.filt.reset();
    }
    if (seekSeq != r.lastSeekSeq) {
        r.lastSeekSeq = seekSeq;
        // While loading, a place past the decoded part is kept: the deck waits there.
        r.pos = loading ? std::max(seekPos * trackRate, 0.0) : std::clamp(seekPos * trackRate, 0.0, last);
        r.fade = 0;
        if (!playing) r.rate = 0;
        r.wasScratching = false;
        r.stretchAligned = false;
        jumped = true;
    }
    if (loading && (frames <= kMinFrames || (r.pos > last && !scratching))) {
        // Waiting for the decoder: silent and still, the filters left alone; the sound
        // fades in once the frames arrive.
        r.fade = 0;
        silence();
        s.pos.store(r.pos / trackRate, kRelaxed);
        s.seekAck.store(r.lastSeekSeq, kRelease);
        return {};
    }

    // Key lock stretches steady play only: a deck at its tempo (sync included), not bent, not
    // held, not coasting, not starting or stopping. Everything else plays as a record, and
    // the two paths crossfade into each other.
    const double lockedSpeed = tempo * speedScale;
    const bool stretch =
        keylock && playing && !scratching && !r.wasScratching && !r.coasting && bend == 0.0 &&
        tempo >= KeyLockStretcher::kMinSpeed && tempo <= KeyLockStretcher::kMaxSpeed &&
        std::abs(r.rate - lockedSpeed) <= kSettledFraction * lockedSpeed &&
        (!loading || r.pos + kStretchLeadS * trackRate < last);
    if (!stretch) r.stretchAligned = false;
    // A jump while the stretched stream fades out cuts it, as it cuts the record.
    if (jumped && !stretch) r.pathMix = 0.0f;
    // The stretcher's output is needed for this chunk: it plays, or fades out.
    const bool stretchOut = stretch || r.pathMix > 0.0f;

    // The clamp keeps the interpolator inside the guard frames even for one chunk in which the
    // pointer changed but its counter was not yet visible.
    double p = std::clamp(r.pos, 0.0, last);
    const double chunkStart = p;
    double v = r.rate;
    float e = r.fade;
    bool ended = false;
    const double speedToGain = kAudibleSpeedInverse / speedScale;
    const float fadeStep = fadeStep_;

    // Frames at the start of the chunk that a settled head has read already.
    int readAlready = 0;
    // Records where frame i reads and at what gain; the samples are read after the motion.
    const auto produce = [&](int i) {
        if (e < 1.0f) e = std::min(e + fadeStep, 1.0f);
        headPos_[i] = p;
        headGain_[i] = static_cast<float>(std::min(std::abs(v) * speedToGain, 1.0)) * trim * e;
    };

    if (scratching) {
        if (!r.wasScratching) {
            r.wasScratching = true;
            r.anchorPos = p;
            r.anchorAccum = scratchAccum;
            r.lastScratchSeq = scratchSeq;
            r.sinceEvent = 1e9;
        }
        if (r.eventInterval == 0) r.eventInterval = kDefaultEventS * sr;
        if (scratchSeq != r.lastScratchSeq) {
            r.lastScratchSeq = scratchSeq;
            if (r.sinceEvent < kEventGapS * sr) {
                const double seen = std::clamp(r.sinceEvent, kMinEventS * sr, kMaxEventS * sr);
                r.eventInterval += (seen - r.eventInterval) * kEventSmoothing;
            }
            r.sinceEvent = 0;
        }
        // Follow the hand extrapolated along its velocity for up to 1.5 event intervals after
        // the last event. Past that window the hand has stopped (a resting finger sends no
        // events, so the last velocity stays in the record): both the lead and the
        // feed-forward drop out and the servo settles on the held position itself.
        const double moved = (scratchAccum - r.anchorAccum) * trackRate;
        double hand = r.anchorPos + moved;
        const double handVel = scratchVel * speedScale;
        const double window = kExtrapolateIntervals * r.eventInterval;
        double o = r.sinceEvent;
        for (int i = 0; i < count; ++i) {
            const bool following = o < window;
            const double desired =
                (hand + (following ? o * handVel : 0.0) - p) * kPos_ + (following ? handVel : 0.0);
            v += (desired - v) * kScratch_;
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
            produce(i);
            o += 1;
        }
        r.sinceEvent = o;
        // A clamp at either end moves the anchor, so reversing the hand moves the head at once
        // instead of first unwinding the travel past the end.
        r.anchorPos = hand - moved;
    } else {
        if (r.wasScratching) {
            r.wasScratching = false;
            r.coasting = true;
        }
        const double target = playing ? (tempo + bend) * speedScale : 0.0;
        const double k = playing ? (r.coasting ? kRelease_ : kStart_)
                                 : (r.coasting ? kCoast_ : kStop_);
        const double loopEnd = std::min(loopOut * trackRate, last);
        const double loopLength = loopEnd - loopIn * trackRate;
        const bool wraps = loopOn && loopIn < loopOut && loopLength > 0;
        for (int i = 0; i < count;) {
            const double next = v + (target - v) * k;
            if (next == v) {
                // The smoothing has reached its fixed point, where one more step leaves the
                // speed as it is; it stays there until the head meets an end of the track.
                // Until then a frame only advances the head (and the fade), which keeps the
                // serial chain per frame down to one addition.
                const float speedGain =
                    static_cast<float>(std::min(std::abs(v) * speedToGain, 1.0)) * trim;
                if (!wraps && e >= 1.0f) {
                    // Neither a loop seam to watch nor a fade in progress: the most common
                    // frame of all, kept as short as it gets.
#if defined(__x86_64__)
                    if (i == 0 && wide_ && last < kWideReadLimit && !stretchOut) {
                        readAlready = readSettledWide(trackL, trackR, p, v, last, speedGain * e,
                                                      lanes, kLanes, count);
                        i = readAlready;
                    }
#endif
                    for (; i < count; ++i) {
                        const double q = p + v;
                        if (!(q >= 0 && q <= last)) break;
                        p = q;
                        headPos_[i] = p;
                        headGain_[i] = speedGain * e;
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
                    headPos_[i] = p;
                    headGain_[i] = speedGain * e;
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
            produce(i++);
        }
        const double miss = std::abs(v - target);
        const bool settled = std::abs(target) >= 1.0 ? miss < kSettledFraction * std::abs(target)
                                                     : miss < kSettledFraction;
        if (settled) r.coasting = false;
        if (!playing && std::abs(v) < kStoppedRate) v = 0;
    }
    r.pos = p;
    r.rate = v;
    r.fade = e;

    // Only a deck fully on the stretcher skips reading as a record.
    if (!(stretch && r.pathMix >= 1.0f)) {
        int done = readAlready;
#if defined(__x86_64__)
        if (wide_ && last < kWideReadLimit)
            done += readFramesWide(trackL, trackR, headPos_ + done, headGain_ + done,
                                   lanes + kLanes * done, kLanes, count - done);
#endif
        readFrames(trackL, trackR, headPos_ + done, headGain_ + done, lanes + kLanes * done,
                   kLanes, count - done);
    }
    if (stretchOut) {
        stretchChunk(d, trackL, trackR, last, speedScale, chunkStart, v / speedScale, stretch,
                     count);
        const float to = stretch ? 1.0f : 0.0f;
        float m = r.pathMix;
        for (int i = 0; i < count; ++i) {
            m = stretch ? std::min(m + pathStep_, to) : std::max(m - pathStep_, to);
            const float g = headGain_[i] * m;
            float* frame = lanes + kLanes * i;
            if (m >= 1.0f) {
                frame[0] = stretched_[2 * i] * g;
                frame[1] = stretched_[2 * i + 1] * g;
            } else {
                frame[0] = frame[0] * (1.0f - m) + stretched_[2 * i] * g;
                frame[1] = frame[1] * (1.0f - m) + stretched_[2 * i + 1] * g;
            }
        }
        r.pathMix = m;
    }
    updateSections(r, eqLow, eqMid, eqHigh, filter, count);

    const Voice voice{true, r.gain, xfGain * fader * fader};
    r.gain = voice.gainTo;

    s.pos.store(p / trackRate, kRelaxed);
    s.seekAck.store(r.lastSeekSeq, kRelease);
    s.trackAck.store(trackSeq, kRelease);
    s.rate.store(v / speedScale, kRelaxed);
    if (ended) s.ended.store(true, kRelaxed);
    return voice;
}

void MixerDSP::stretchChunk(int d, const float* trackL, const float* trackR, double last,
                            double speedScale, double startPos, double speed, bool follow,
                            int count) noexcept {
    DeckRT& r = rt_[d];
    KeyLockStretcher& k = *stretchers_[d];
    if (!follow) {
        // Fading out: the stream goes on where it was, at its own speed.
        while (!k.ready(count)) feedStretcher(k, r, trackL, trackR, last, speedScale);
        k.take(stretched_, 2, count);
        return;
    }
    // The head moves forward only here, so a step back is a loop seam; the stream restarts
    // there, as it does wherever it is not aligned with the head (key lock on, a seek, a swap).
    double previous = startPos;
    for (int a = 0; a < count;) {
        int b = a + 1;
        while (b < count && headPos_[b] >= headPos_[b - 1]) ++b;
        if (!r.stretchAligned || headPos_[a] < previous) {
            // The stretcher's first frame after a restart is the first frame fed (its first
            // sequence goes out as it came in), so the feed starts at the head itself.
            k.restart(speed);
            r.feedPos = headPos_[a];
            r.stretchAligned = true;
        } else {
            k.setSpeed(speed);
        }
        while (!k.ready(b - a)) feedStretcher(k, r, trackL, trackR, last, speedScale);
        k.take(stretched_ + 2 * a, 2, b - a);
        previous = headPos_[b - 1];
        a = b;
    }
}

void MixerDSP::feedStretcher(KeyLockStretcher& k, DeckRT& r, const float* trackL,
                             const float* trackR, double last, double speedScale) noexcept {
    // One block of the track at the recording's own speed from the feed head; silence where
    // the head lies outside the track.
    constexpr int n = KeyLockStretcher::kFeedFrames;
    float* block = k.feedBlock();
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
    if (from < to) {
        int done = from;
#if defined(__x86_64__)
        if (wide_ && last < kWideReadLimit)
            done += readFramesWide(trackL, trackR, feedHeads_ + done, feedGains_ + done,
                                   block + 2 * done, 2, to - done);
#endif
        readFrames(trackL, trackR, feedHeads_ + done, feedGains_ + done, block + 2 * done, 2,
                   to - done);
    }
    k.feed(n);
    r.feedPos += n * speedScale;
}

void MixerDSP::updateSections(DeckRT& r, float low, float mid, float high, float filter,
                              int count) noexcept {
    const double sr = sampleRate_;
    const float k = count == kChunk ? knobStepFull_ : knobStep(count, sr);
    const auto smooth = [k](float& value, float target) {
        value += (target - value) * k;
        if (std::abs(target - value) < kKnobSnap) value = target;
    };
    smooth(r.lowS, low);
    smooth(r.midS, mid);
    smooth(r.highS, high);
    smooth(r.filterS, filter);

    if (std::abs(r.lowS - r.lowC) > kRecomputeStep) {
        r.lowC = r.lowS;
        r.low.setLowShelf(kLowShelfHz, sr, eqGainDb(r.lowS, kLowCutDb));
    }
    if (std::abs(r.midS - r.midC) > kRecomputeStep) {
        r.midC = r.midS;
        r.mid.setPeaking(kMidPeakHz, sr, eqGainDb(r.midS, kMidCutDb), kMidQ);
    }
    if (std::abs(r.highS - r.highC) > kRecomputeStep) {
        r.highC = r.highS;
        r.high.setHighShelf(kHighShelfHz, sr, eqGainDb(r.highS, kHighCutDb));
    }

    const float u = r.filterS;
    if (std::abs(u) < kFilterDeadZone) {
        if (r.filterOn) {
            r.filterOn = false;
            r.filt.reset();
            r.filterC = kFilterOff;
        }
        return;
    }
    if (!r.filterOn || std::abs(u - r.filterC) > kRecomputeStep) {
        r.filterOn = true;
        r.filterC = u;
        const double amount = (std::abs(u) - kFilterDeadZone) / (1.0 - kFilterDeadZone);
        const double ceiling = kMaxCutoffOfRate * sr;
        if (u < 0) {
            r.filt.setLowPass(std::min(kLowPassTopHz * std::pow(kLowPassSweep, amount), ceiling),
                              sr, kFilterQ);
        } else {
            r.filt.setHighPass(
                std::min(kHighPassBottomHz * std::pow(kHighPassSweep, amount), ceiling), sr,
                kFilterQ);
        }
    }
}

} // namespace padloom
