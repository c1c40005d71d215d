#include "dsp/MixerDSP.h"

#include "dsp/HermiteReader.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace padloom {
namespace {

// A track this short cannot feed the four-point interpolator; it plays as silence.
constexpr std::int64_t kMinFrames = 4;
// A track still being decoded is stretched only while this much of it lies decoded ahead of
// the play head, so the stretcher's read-ahead never meets the decoded end.
constexpr double kStretchLeadS = 1.0;

// A deck below this gain (−60 dB) in the master counts as not heard.
constexpr float kAudibleGain = 1e-3f;

// Master section.
constexpr float kClipLimit = 1.5f;
constexpr float kClipCubic = 4.0f / 27.0f; // x − (4/27)x³ has slope 0 and value 1 at 1.5

template <typename T> T finiteOr(T v, T fallback) noexcept {
    return std::isfinite(v) ? v : fallback;
}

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
      rt_(new DeckRT[2]), playHead_(sampleRate),
      knobStepFull_(ChannelSections::knobStep(kChunk, sampleRate)), wide_(wideKernels(kernels)) {
    static_assert(KeyLockStretcher::kMaxTake >= kChunk);
    for (auto& k : keyLock_) k = std::make_unique<KeyLockPath>(sampleRate, wide_);
}

void MixerDSP::setSampleRate(double sampleRate) {
    sampleRate_ = sampleRate;
    playHead_ = PlayHead(sampleRate);
    knobStepFull_ = ChannelSections::knobStep(kChunk, sampleRate);
    for (auto& k : keyLock_) k = std::make_unique<KeyLockPath>(sampleRate, wide_);
    // The filter sections' coefficients depend on the rate: recompute them at the next chunk
    // and start from a quiet history.
    for (int d = 0; d < 2; ++d) {
        DeckRT& r = rt_[d];
        r.forgetSections();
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

void MixerDSP::render(int frames, float* outL, float* outR) noexcept {
    render(frames, outL, outR, nullptr, nullptr);
}

void MixerDSP::render(int frames, float* outL, float* outR, float* phonesL,
                      float* phonesR) noexcept {
    if (frames <= 0) return;
    DenormalGuard denormals;
    const bool phones = phonesL && phonesR;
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

        if (phones)
            mixVoices<true>(voices, count, outL + start, outR + start, phonesL + start,
                            phonesR + start);
        else
            mixVoices<false>(voices, count, outL + start, outR + start, nullptr, nullptr);
    }
#ifndef NDEBUG
    for (int i = 0; i < frames; ++i) assert(std::isfinite(outL[i]) && std::isfinite(outR[i]));
    if (phones)
        for (int i = 0; i < frames; ++i)
            assert(std::isfinite(phonesL[i]) && std::isfinite(phonesR[i]));
#endif
}

// Applies each deck's channel gain, sums the decks, applies the master gain and the soft
// clipper, and raises the meters. With `Phones` it also builds the headphone mix:
// level × ((1 − mix) × cue + mix × master), where the cue bus is the sum of the cued decks
// after their filter sections (before fader and crossfader) and the master is the output as
// rendered. The blend is linear, not equal-power: the cued deck is usually in the master as
// well, and for such correlated signals a linear blend keeps the level constant across the
// knob where an equal-power one would rise by 3 dB in the middle; both ends are exact (cue
// only at 0, the master bit for bit at 1 and level 1). No clipper on the phones: the level is
// the listener's, and the master they carry is clipped already. The cue switches and both
// weights ramp across the chunk, as the channel gains do, so switching never clicks.
template <bool Phones>
void MixerDSP::mixVoices(const Voice (&voices)[2], int count, float* outL, float* outR,
                         float* phonesL, float* phonesR) noexcept {
    // The channel gain ramps across the chunk so fader and crossfader moves do not click.
    const auto frames = static_cast<float>(count);
    float from[2], step[2], cueFrom[2] = {}, cueStep[2] = {};
    for (int d = 0; d < 2; ++d) {
        from[d] = voices[d].gainFrom;
        step[d] = (voices[d].gainTo - from[d]) / frames;
        if constexpr (Phones) {
            cueFrom[d] = voices[d].cueFrom;
            cueStep[d] = (voices[d].cueTo - cueFrom[d]) / frames;
        }
    }
    float wcFrom = 0, wcStep = 0, wmFrom = 0, wmStep = 0, wcTo = 0, wmTo = 0;
    if constexpr (Phones) {
        const float mix =
            std::clamp(finiteOr(master_->headphoneMix.load(kRelaxed), 0.0f), 0.0f, 1.0f);
        const float level = std::max(finiteOr(master_->headphoneLevel.load(kRelaxed), 0.0f), 0.0f);
        wcTo = level * (1.0f - mix);
        wmTo = level * mix;
        wcFrom = phonesCueW_, wcStep = (wcTo - wcFrom) / frames;
        wmFrom = phonesMasterW_, wmStep = (wmTo - wmFrom) / frames;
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
    const __m128 cueFrom0 = _mm_set1_ps(cueFrom[0]), cueStep0 = _mm_set1_ps(cueStep[0]);
    const __m128 cueFrom1 = _mm_set1_ps(cueFrom[1]), cueStep1 = _mm_set1_ps(cueStep[1]);
    const __m128 wcFrom4 = _mm_set1_ps(wcFrom), wcStep4 = _mm_set1_ps(wcStep);
    const __m128 wmFrom4 = _mm_set1_ps(wmFrom), wmStep4 = _mm_set1_ps(wmStep);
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
        if constexpr (Phones) {
            const __m128 c0 = _mm_add_ps(cueFrom0, _mm_mul_ps(cueStep0, n));
            const __m128 c1 = _mm_add_ps(cueFrom1, _mm_mul_ps(cueStep1, n));
            const __m128 cl = _mm_add_ps(_mm_add_ps(zero, _mm_mul_ps(c0, x0)), _mm_mul_ps(c1, x1));
            const __m128 cr = _mm_add_ps(_mm_add_ps(zero, _mm_mul_ps(c0, y0)), _mm_mul_ps(c1, y1));
            const __m128 wc = _mm_add_ps(wcFrom4, _mm_mul_ps(wcStep4, n));
            const __m128 wm = _mm_add_ps(wmFrom4, _mm_mul_ps(wmStep4, n));
            _mm_storeu_ps(phonesL + i, _mm_add_ps(_mm_mul_ps(wc, cl), _mm_mul_ps(wm, l)));
            _mm_storeu_ps(phonesR + i, _mm_add_ps(_mm_mul_ps(wc, cr), _mm_mul_ps(wm, r)));
        }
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
        const float k = static_cast<float>(i + 1);
        float l = 0.0f, r = 0.0f, cl = 0.0f, cr = 0.0f;
        for (int d = 0; d < 2; ++d) {
            const float g = from[d] + step[d] * k;
            const float x = finiteOr(frame[2 * d], 0.0f), y = finiteOr(frame[2 * d + 1], 0.0f);
            l += g * x;
            r += g * y;
            if constexpr (Phones) {
                const float c = cueFrom[d] + cueStep[d] * k;
                cl += c * x;
                cr += c * y;
            }
            deckPeak[d] = std::max(deckPeak[d], std::max(std::abs(x), std::abs(y)));
        }
        l = softClip(l * gain);
        r = softClip(r * gain);
        outL[i] = l;
        outR[i] = r;
        if constexpr (Phones) {
            const float wc = wcFrom + wcStep * k, wm = wmFrom + wmStep * k;
            phonesL[i] = wc * cl + wm * l;
            phonesR[i] = wc * cr + wm * r;
        }
        peakL = std::max(peakL, std::abs(l));
        peakR = std::max(peakR, std::abs(r));
    }
    for (int d = 0; d < 2; ++d)
        if (voices[d].active) raisePeak(decks_[d].peak, deckPeak[d]);
    raisePeak(master_->peakL, peakL);
    raisePeak(master_->peakR, peakR);
    if constexpr (Phones) {
        phonesCueW_ = wcTo;
        phonesMasterW_ = wmTo;
    }
}

MixerDSP::Voice MixerDSP::renderVoice(int d, int count, float xfGain) noexcept {
    DeckShared& shared = decks_[d];
    DeckRT& r = rt_[d];
    const DeckSnapshot s = DeckSnapshot::take(shared, r.anchorAccum);

    float* const lanes = voices_ + 2 * d;
    const auto silence = [&] {
        r.gain = 0;
        r.cueGain = 0;
        r.rate = 0;
        shared.rate.store(0.0, kRelaxed);
        for (int i = 0; i < count; ++i) lanes[kLanes * i] = lanes[kLanes * i + 1] = 0.0f;
        shared.trackAck.store(s.trackSeq, kRelease);
        return Voice{};
    };
    // A track still being decoded: only its published frames exist for this chunk.
    const TrackRef* track = s.track;
    const bool loading = track && !track->complete.load(kAcquire);
    const std::int64_t frames = track ? track->frames.load(kAcquire) : 0;
    if (!track || !(track->sampleRate > 0) || (frames <= kMinFrames && !loading))
        return silence();
    const float* trackL = track->left;
    const float* trackR = track->right;
    const TrackSpan t{static_cast<double>(frames - 1), track->sampleRate,
                      track->sampleRate / sampleRate_, loading};

    const bool jumped = takeJumps(d, s, t);
    if (loading && (frames <= kMinFrames || (r.pos > t.last && !s.scratching))) {
        // Waiting for the decoder: silent and still, the filters left alone; the sound
        // fades in once the frames arrive.
        r.fade = 0;
        silence();
        shared.pos.store(r.pos / t.trackRate, kRelaxed);
        shared.seekAck.store(r.lastSeekSeq, kRelease);
        return {};
    }

    // Key lock stretches steady play only: a deck at its tempo (sync included), not bent, not
    // held, not coasting, not starting or stopping. Everything else plays as a record, and
    // the two paths crossfade into each other.
    const double lockedSpeed = s.tempo * t.speedScale;
    const bool stretch =
        s.keylock && s.playing && !s.scratching && !r.wasScratching && !r.coasting &&
        s.bend == 0.0 && s.tempo >= KeyLockStretcher::kMinSpeed &&
        s.tempo <= KeyLockStretcher::kMaxSpeed &&
        std::abs(r.rate - lockedSpeed) <= PlayHead::kSettledFraction * lockedSpeed &&
        (!loading || r.pos + kStretchLeadS * t.trackRate < t.last);
    if (!stretch) r.stretchAligned = false;
    // A jump while the stretched stream fades out cuts it, as it cuts the record.
    if (jumped && !stretch) r.pathMix = 0.0f;
    // The stretcher's output is needed for this chunk: it plays, or fades out.
    const bool stretchOut = stretch || r.pathMix > 0.0f;
    const bool wide = wide_ && t.last < hermite::kWideHeadLimit;

    HeadPath path{headPos_, headGain_};
    playHead_.advance(r, s, t, count, wide && !stretchOut, path);

    // Only a deck fully on the stretcher skips reading as a record.
    if (path.steady)
        r.pos = hermite::readAlongWide(trackL, trackR, path.steadyFrom, path.steadyStep,
                                       path.steadyGain, lanes, kLanes, count);
    else if (!(stretch && r.pathMix >= 1.0f))
        hermite::readAt(trackL, trackR, headPos_, headGain_, lanes, kLanes, count, wide);
    if (stretchOut)
        keyLock_[d]->run(r, trackL, trackR, t.last, t.speedScale, path, r.rate / t.speedScale,
                         stretch, lanes, kLanes, count);
    r.update(s.eqLow, s.eqMid, s.eqHigh, s.filter,
             count == kChunk ? knobStepFull_ : ChannelSections::knobStep(count, sampleRate_),
             sampleRate_);

    const Voice voice{true, r.gain, xfGain * s.fader * s.fader, r.cueGain,
                      s.headphoneCue ? 1.0f : 0.0f};
    r.gain = voice.gainTo;
    r.cueGain = voice.cueTo;

    shared.pos.store(r.pos / t.trackRate, kRelaxed);
    shared.seekAck.store(r.lastSeekSeq, kRelease);
    shared.trackAck.store(s.trackSeq, kRelease);
    shared.rate.store(r.rate / t.speedScale, kRelaxed);
    if (path.ended) shared.ended.store(true, kRelaxed);
    return voice;
}

bool MixerDSP::takeJumps(int d, const DeckSnapshot& s, const TrackSpan& t) noexcept {
    DeckRT& r = rt_[d];
    bool jumped = false;
    if (s.trackSeq != r.lastTrackSeq) {
        r.lastTrackSeq = s.trackSeq;
        r.fade = 0;
        r.pos = 0;
        r.rate = 0;
        r.wasScratching = r.coasting = false;
        r.stretchAligned = false;
        jumped = true;
        r.ChannelSections::reset();
    }
    if (s.seekSeq != r.lastSeekSeq) {
        r.lastSeekSeq = s.seekSeq;
        // While loading, a place past the decoded part is kept: the deck waits there.
        const double to = s.seekPos * t.trackRate;
        r.pos = t.loading ? std::max(to, 0.0) : std::clamp(to, 0.0, t.last);
        r.fade = 0;
        if (!s.playing) r.rate = 0;
        r.wasScratching = false;
        r.stretchAligned = false;
        jumped = true;
    }
    return jumped;
}

} // namespace padloom
