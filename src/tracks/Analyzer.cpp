#include "tracks/Analyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace padloom::Analyzer {
namespace {

constexpr double kPointsPerSecond = Waveform::kPointsPerSecond;
constexpr double kTwoPi180 = 1130.9733552923256;   // 2π·180 Hz: the low band's one-pole
constexpr double kTwoPi2200 = 13823.00767579509;   // 2π·2200 Hz: the mid band's one-pole
constexpr float kSilentPeak = 0.000001f;           // below this the track counts as silent
constexpr float kSilentScale = 1000000.0f;
constexpr double kRmsFloor = 0.0001;               // quieter tracks keep unity gain
constexpr double kTargetRms = 0.2;
constexpr double kMinGain = 0.4;
constexpr double kMaxGain = 2.5;

// Tempo estimation; points are band points at 150 per second.
constexpr std::size_t kMaxPoints = 27000;          // only the first 180 s count
constexpr std::size_t kMinPoints = 1201;           // about 8 s
constexpr float kCompression = 2000.0f;            // onset = rise of ln(1 + 2000·E)
constexpr float kMinMeanOnset = 0.00001f;
constexpr std::size_t kMaxLag = 1204;              // about 8 s of lags
constexpr double kPointsPerMinute = 9000;          // 60 × 150
constexpr double kCoarseLow = 70, kCoarseStep = 0.25;
constexpr int kCoarseCount = 441;                  // 70 … 180 BPM
constexpr double kPriorCentre = 122, kPriorWidth = 0.55; // octaves
constexpr double kFineSpan = 0.6, kFineStep = 0.01;
constexpr double kSnapDistance = 0.08;

// Sums in 32-bit float over sixteen interleaved lanes, combined pairwise: the loop the
// compiler turns into vector adds (like a vector library's dot product) with an order that
// does not depend on the build.
constexpr std::size_t kLanes = 16;

float combineLanes(float (&acc)[kLanes]) {
    for (std::size_t width = kLanes / 2; width > 0; width /= 2)
        for (std::size_t j = 0; j < width; ++j) acc[j] += acc[j + width];
    return acc[0];
}

float laneSum(const float* a, std::size_t n) {
    float acc[kLanes] = {};
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j) acc[j] += a[k + j];
    float total = combineLanes(acc);
    for (; k < n; ++k) total += a[k];
    return total;
}

float laneDot(const float* a, const float* b, std::size_t n) {
    float acc[kLanes] = {};
    std::size_t k = 0;
    for (; k + kLanes <= n; k += kLanes)
        for (std::size_t j = 0; j < kLanes; ++j) acc[j] += a[k + j] * b[k + j];
    float total = combineLanes(acc);
    for (; k < n; ++k) total += a[k] * b[k];
    return total;
}


// Per-point band maxima and energy sums while the track is being read.
struct BandPoints {
    std::vector<float> low, mid, high, peak, energy;

    void store(std::int64_t point, float lo, float mi, float hi, float pk, float en) {
        const auto p = static_cast<std::size_t>(point);
        if (p >= low.size()) {
            for (auto* v : {&low, &mid, &high, &peak, &energy}) v->resize(p + 1, 0.0f);
        }
        low[p] = lo;
        mid[p] = mi;
        high[p] = hi;
        peak[p] = pk;
        energy[p] = en;
    }
};

// The one pass over the samples: filter states, the running sums and the point being filled.
struct BandPass {
    explicit BandPass(double sr)
        : k1(static_cast<float>(1.0 - std::exp(-kTwoPi180 / sr))),
          k2(static_cast<float>(1.0 - std::exp(-kTwoPi2200 / sr))),
          pointsPerFrame(kPointsPerSecond / sr) {}

    // Frames [from, to) of the track; points above lastPoint are folded into it.
    void run(const float* left, const float* right, std::int64_t from, std::int64_t to,
             std::int64_t lastPoint, BandPoints& points) {
        // The per-point maxima and energy sum run in registers and are stored when the point
        // changes; points only ever increase, so this equals updating the arrays per frame.
        for (std::int64_t i = from; i < to; ++i) {
            const float x = (left[i] + right[i]) * 0.5f;
            const auto k = std::min(
                static_cast<std::int64_t>(static_cast<double>(i) * pointsPerFrame), lastPoint);
            if (k != point) {
                points.store(point, lo, mi, hi, pk, en);
                point = k;
                lo = mi = hi = pk = en = 0;
            }
            s1 = s1 + (x - s1) * k1;
            s2 = s2 + (s1 - s2) * k1;
            lo = std::max(lo, std::fabs(s2));
            const float d = x - s1;
            s3 = s3 + (d - s3) * k2;
            mi = std::max(mi, std::fabs(s3));
            hi = std::max(hi, std::fabs(d - s3));
            pk = std::max(pk, std::fabs(x));
            en = en + (2.0f * (s2 * s2) + x * x);
            sumSquares += static_cast<double>(x * x);
        }
        frames = std::max(frames, to);
    }

    const float k1, k2;
    const double pointsPerFrame;
    float s1 = 0, s2 = 0, s3 = 0;
    double sumSquares = 0;
    std::int64_t frames = 0;
    std::int64_t point = 0;
    float lo = 0, mi = 0, hi = 0, pk = 0, en = 0;
};

std::int64_t pointCount(std::int64_t frames, double sr) {
    return std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::ceil(static_cast<double>(frames) / sr * kPointsPerSecond)));
}

float trimGain(const BandPass& pass) {
    if (pass.frames <= 0) return 1.0f;
    const double rms = std::sqrt(pass.sumSquares / static_cast<double>(pass.frames));
    if (!(rms > kRmsFloor)) return 1.0f;
    return static_cast<float>(std::min(kMaxGain, std::max(kMinGain, kTargetRms / rms)));
}

// The bands scaled by the loudest mono sample; `peak` is dropped. Only the first `filled`
// points can be other than zero.
void normalise(Waveform& wave, std::vector<float>& peak, std::size_t filled) {
    filled = std::min(filled, peak.size());
    const float m = filled == 0 ? 0.0f : *std::max_element(peak.begin(), peak.begin() + static_cast<std::ptrdiff_t>(filled));
    const float scale = m <= kSilentPeak ? kSilentScale : 1.0f / m;
    for (auto* band : {&wave.low, &wave.mid, &wave.high})
        for (std::size_t p = 0; p < filled; ++p) (*band)[p] *= scale;
    peak = {};
}

// The 720-point overview of the track's `count` points; points from `filled` on are zero
// (the bands may end there).
void buildOverview(Waveform& wave, std::int64_t filled) {
    const std::int64_t count = wave.count;
    const auto ov = static_cast<std::size_t>(Waveform::kOverviewPoints);
    wave.ovLow.assign(ov, 0.0f);
    wave.ovMid.assign(ov, 0.0f);
    wave.ovHigh.assign(ov, 0.0f);
    for (std::int64_t j = 0; j < Waveform::kOverviewPoints; ++j) {
        const std::int64_t start = j * count / Waveform::kOverviewPoints;
        if (start >= filled) break;
        std::int64_t end = (j + 1) * count / Waveform::kOverviewPoints;
        end = std::min({std::max(end, start + 1), count, filled});
        float a = 0, b = 0, c = 0;
        for (auto p = static_cast<std::size_t>(start); p < static_cast<std::size_t>(end); ++p) {
            a = std::max(a, wave.low[p]);
            b = std::max(b, wave.mid[p]);
            c = std::max(c, wave.high[p]);
        }
        const auto o = static_cast<std::size_t>(j);
        wave.ovLow[o] = a;
        wave.ovMid[o] = b;
        wave.ovHigh[o] = c;
    }
}

WaveformPtr complete(BandPass& pass, BandPoints& points, double sr,
                     std::optional<double> knownBPM, double knownFirstBeat) {
    const std::int64_t frames = pass.frames;
    const std::int64_t count = pointCount(frames, sr);
    if (frames > 0) points.store(pass.point, pass.lo, pass.mi, pass.hi, pass.pk, pass.en);
    const auto n = static_cast<std::size_t>(count);
    for (auto* v : {&points.low, &points.mid, &points.high, &points.peak, &points.energy})
        v->resize(n, 0.0f);

    auto wave = std::make_shared<Waveform>();
    wave->count = count;
    wave->low = std::move(points.low);
    wave->mid = std::move(points.mid);
    wave->high = std::move(points.high);

    normalise(*wave, points.peak, n);

    wave->firstBeat = knownFirstBeat;
    if (knownBPM) {
        wave->bpm = knownBPM;
    } else if (const auto tempo = estimateTempo(points.energy)) {
        wave->bpm = tempo->bpm;
        wave->firstBeat = tempo->firstBeat;
    }
    points.energy = {};

    wave->gain = trimGain(pass);
    wave->duration = static_cast<double>(frames) / sr;
    wave->analysed = wave->duration;
    buildOverview(*wave, count);
    return wave;
}

} // namespace

WaveformPtr analyze(const TrackBuffer& buffer, std::optional<double> knownBPM,
                    double knownFirstBeat) {
    const std::int64_t frames = buffer.frames();
    const double sr = buffer.sampleRate;
    const std::int64_t count = pointCount(frames, sr);
    BandPoints points;
    for (auto* v : {&points.low, &points.mid, &points.high, &points.peak, &points.energy})
        v->assign(static_cast<std::size_t>(count), 0.0f);
    BandPass pass(sr);
    pass.run(buffer.left, buffer.right, 0, frames, count - 1, points);
    return complete(pass, points, sr, knownBPM, knownFirstBeat);
}

struct StreamingAnalysis::State {
    explicit State(double sr) : pass(sr) {}
    BandPass pass;
    BandPoints points;
    bool tempoTried = false;
    std::optional<TempoEstimate> tempo;
};

StreamingAnalysis::StreamingAnalysis(double sampleRate)
    : sampleRate_(sampleRate), state_(std::make_unique<State>(sampleRate)) {}

StreamingAnalysis::~StreamingAnalysis() = default;

void StreamingAnalysis::add(const float* left, const float* right, std::int64_t from,
                            std::int64_t to) {
    state_->pass.run(left, right, from, to, std::numeric_limits<std::int64_t>::max(),
                     state_->points);
}

std::int64_t StreamingAnalysis::frames() const { return state_->pass.frames; }

WaveformPtr StreamingAnalysis::snapshot(std::int64_t expectedFrames) {
    State& st = *state_;
    const BandPass& pass = st.pass;
    const auto stored = static_cast<std::size_t>(pass.point); // points before it are final
    if (!st.tempoTried && stored >= kMaxPoints) {
        st.tempoTried = true;
        st.tempo = estimateTempo(st.points.energy);
    }
    const std::int64_t count =
        std::max(pointCount(std::max(expectedFrames, pass.frames), sampleRate_), pass.point + 1);
    // The bands hold the analysed points only, not the whole track's layout: the first
    // snapshot of an hour-long track then costs no more than that of a short one.
    const std::size_t filled = pass.frames > 0 ? stored + 1 : 0;
    auto wave = std::make_shared<Waveform>();
    wave->count = count;
    std::vector<float> peak(filled, 0.0f);
    const auto copyBand = [&](std::vector<float>& to, const std::vector<float>& from, float now) {
        to.assign(filled, 0.0f);
        std::copy_n(from.begin(), std::min(stored, from.size()), to.begin());
        if (filled > 0) to[stored] = now; // the point being filled, as far as it goes
    };
    copyBand(wave->low, st.points.low, pass.lo);
    copyBand(wave->mid, st.points.mid, pass.mi);
    copyBand(wave->high, st.points.high, pass.hi);
    copyBand(peak, st.points.peak, pass.pk);
    normalise(*wave, peak, filled);
    if (st.tempo) {
        wave->bpm = st.tempo->bpm;
        wave->firstBeat = st.tempo->firstBeat;
    }
    wave->gain = trimGain(pass);
    wave->duration = static_cast<double>(std::max(expectedFrames, pass.frames)) / sampleRate_;
    wave->analysed = static_cast<double>(pass.frames) / sampleRate_;
    buildOverview(*wave, static_cast<std::int64_t>(filled));
    return wave;
}

WaveformPtr StreamingAnalysis::finish(const TrackBuffer& whole, std::optional<double> knownBPM,
                                      double knownFirstBeat) {
    if (state_->pass.frames < whole.frames())
        add(whole.left, whole.right, state_->pass.frames, whole.frames());
    // Without the count, frames were filed by their own point. Only a rate far beyond any
    // audio file lets rounding file a last frame past the final count; the whole-track pass
    // settles that case exactly.
    if (state_->pass.point >= pointCount(whole.frames(), sampleRate_))
        return analyze(whole, knownBPM, knownFirstBeat);
    return complete(state_->pass, state_->points, sampleRate_, knownBPM, knownFirstBeat);
}


std::optional<TempoEstimate> estimateTempo(const std::vector<float>& energy) {
    if (energy.size() < kMinPoints) return std::nullopt;
    const std::size_t f = std::min(energy.size(), kMaxPoints);

    std::vector<float> onset(f, 0.0f);
    float previous = std::log(1.0f + kCompression * energy[0]);
    for (std::size_t k = 1; k < f; ++k) {
        const float current = std::log(1.0f + kCompression * energy[k]);
        const float rise = current - previous;
        onset[k] = rise > 0.0f ? rise : 0.0f; // a fall, or not a number, counts as 0
        previous = current;
    }

    const float mean = laneSum(onset.data(), f) / static_cast<float>(f);
    if (!(mean > kMinMeanOnset)) return std::nullopt;

    std::vector<float> centred(f);
    for (std::size_t k = 0; k < f; ++k) centred[k] = onset[k] - mean;

    const std::size_t maxLag = std::min(f - 1, kMaxLag);
    std::vector<float> acf(maxLag + 1, 0.0f);
    for (std::size_t lag = 1; lag <= maxLag; ++lag)
        acf[lag] = laneDot(centred.data(), centred.data() + lag, f - lag) /
                   static_cast<float>(f - lag);

    const auto value = [&](double lag) -> double {
        if (!(lag >= 1.0 && lag < static_cast<double>(maxLag))) return 0.0;
        const auto j = static_cast<std::size_t>(lag);
        const double t = lag - static_cast<double>(j);
        return (1.0 - t) * acf[j] + t * acf[j + 1];
    };
    const auto harmonics = [&](double period, int count) {
        double sum = 0;
        for (int m = 1; m <= count; ++m) sum += value(m * period);
        return sum;
    };

    double bestScore = -std::numeric_limits<double>::infinity();
    double coarse = 0;
    for (int i = 0; i < kCoarseCount; ++i) {
        const double b = kCoarseLow + kCoarseStep * i;
        const double octaves = std::log2(b / kPriorCentre) / kPriorWidth;
        const double prior = std::exp(-0.5 * octaves * octaves);
        const double h = 0.25 * harmonics(kPointsPerMinute / b, 4);
        const double score = (0.6 + 0.4 * prior) * h;
        if (score > bestScore) {
            bestScore = score;
            coarse = b;
        }
    }
    if (!(bestScore > 0)) return std::nullopt;

    double bestFine = -std::numeric_limits<double>::infinity();
    double fine = coarse;
    for (double b = coarse - kFineSpan; b <= coarse + kFineSpan; b += kFineStep) {
        const double h = 0.125 * harmonics(kPointsPerMinute / b, 8);
        if (h > bestFine) {
            bestFine = h;
            fine = b;
        }
    }

    const double whole = std::round(fine);
    const double bpm = std::fabs(fine - whole) < kSnapDistance ? whole : fine;

    // For the beat's phase the track starts from silence: a beat right at its first point rises
    // there like any other. (The tempo above leaves that point out.) Without it, a phase just
    // under a whole period, which meets the same beats from the second on, could win with one
    // more beat at the end and put the first beat a beat late.
    const float startRise = std::log(1.0f + kCompression * energy[0]);
    const auto phaseOnset = [&](std::size_t k) {
        return k == 0 ? (startRise > 0.0f ? startRise : 0.0f) : onset[k];
    };
    const double period = kPointsPerMinute / bpm;
    const double lastPoint = static_cast<double>(f - 1);
    float bestSum = -std::numeric_limits<float>::infinity();
    double bestPhase = 0;
    for (int step = 0; 0.5 * step < period; ++step) {
        const double phase = 0.5 * step;
        float sum = 0;
        for (int m = 0; phase + m * period < lastPoint; ++m)
            sum += phaseOnset(static_cast<std::size_t>(std::round(phase + m * period)));
        if (sum > bestSum) {
            bestSum = sum;
            bestPhase = phase;
        }
    }
    return TempoEstimate{bpm, bestPhase / kPointsPerSecond};
}

} // namespace padloom::Analyzer
