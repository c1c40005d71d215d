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

} // namespace

WaveformPtr analyze(const TrackBuffer& buffer, std::optional<double> knownBPM,
                    double knownFirstBeat) {
    const std::int64_t frames = buffer.frames();
    const double sr = buffer.sampleRate;
    const auto count = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(std::ceil(static_cast<double>(frames) / sr *
                                               kPointsPerSecond)));
    const auto n = static_cast<std::size_t>(count);

    auto wave = std::make_shared<Waveform>();
    wave->count = count;
    wave->low.assign(n, 0.0f);
    wave->mid.assign(n, 0.0f);
    wave->high.assign(n, 0.0f);
    std::vector<float> peak(n, 0.0f);
    std::vector<float> energy(n, 0.0f);

    const auto k1 = static_cast<float>(1.0 - std::exp(-kTwoPi180 / sr));
    const auto k2 = static_cast<float>(1.0 - std::exp(-kTwoPi2200 / sr));
    const double pointsPerFrame = kPointsPerSecond / sr;
    float s1 = 0, s2 = 0, s3 = 0;
    double sumSquares = 0;

    // The per-point maxima and energy sum run in registers and are stored when the point
    // changes; points only ever increase, so this equals updating the arrays per frame.
    std::int64_t point = 0;
    float lo = 0, mi = 0, hi = 0, pk = 0, en = 0;
    const auto store = [&] {
        const auto p = static_cast<std::size_t>(point);
        wave->low[p] = lo;
        wave->mid[p] = mi;
        wave->high[p] = hi;
        peak[p] = pk;
        energy[p] = en;
    };
    const float* left = buffer.left;
    const float* right = buffer.right;
    for (std::int64_t i = 0; i < frames; ++i) {
        const float x = (left[i] + right[i]) * 0.5f;
        const auto k = std::min(
            static_cast<std::int64_t>(static_cast<double>(i) * pointsPerFrame), count - 1);
        if (k != point) {
            store();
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
    if (frames > 0) store();

    const float m = *std::max_element(peak.begin(), peak.end());
    const float scale = m <= kSilentPeak ? kSilentScale : 1.0f / m;
    for (auto* band : {&wave->low, &wave->mid, &wave->high})
        for (float& v : *band) v *= scale;
    peak = {};

    wave->firstBeat = knownFirstBeat;
    if (knownBPM) {
        wave->bpm = knownBPM;
    } else if (const auto tempo = estimateTempo(energy)) {
        wave->bpm = tempo->bpm;
        wave->firstBeat = tempo->firstBeat;
    }
    energy = {};

    wave->gain = 1.0f;
    if (frames > 0) {
        const double rms = std::sqrt(sumSquares / static_cast<double>(frames));
        if (rms > kRmsFloor)
            wave->gain = static_cast<float>(std::min(kMaxGain, std::max(kMinGain, kTargetRms / rms)));
    }
    wave->duration = static_cast<double>(frames) / sr;

    const auto ov = static_cast<std::size_t>(Waveform::kOverviewPoints);
    wave->ovLow.assign(ov, 0.0f);
    wave->ovMid.assign(ov, 0.0f);
    wave->ovHigh.assign(ov, 0.0f);
    for (std::int64_t j = 0; j < Waveform::kOverviewPoints; ++j) {
        const std::int64_t start = j * count / Waveform::kOverviewPoints;
        std::int64_t end = (j + 1) * count / Waveform::kOverviewPoints;
        end = std::min(std::max(end, start + 1), count);
        float a = 0, b = 0, c = 0;
        for (auto p = static_cast<std::size_t>(start); p < static_cast<std::size_t>(end); ++p) {
            a = std::max(a, wave->low[p]);
            b = std::max(b, wave->mid[p]);
            c = std::max(c, wave->high[p]);
        }
        const auto o = static_cast<std::size_t>(j);
        wave->ovLow[o] = a;
        wave->ovMid[o] = b;
        wave->ovHigh[o] = c;
    }
    return wave;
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

    const double period = kPointsPerMinute / bpm;
    const double lastPoint = static_cast<double>(f - 1);
    float bestSum = -std::numeric_limits<float>::infinity();
    double bestPhase = 0;
    for (int step = 0; 0.5 * step < period; ++step) {
        const double phase = 0.5 * step;
        float sum = 0;
        for (int m = 0; phase + m * period < lastPoint; ++m)
            sum += onset[static_cast<std::size_t>(std::round(phase + m * period))];
        if (sum > bestSum) {
            bestSum = sum;
            bestPhase = phase;
        }
    }
    return TempoEstimate{bpm, bestPhase / kPointsPerSecond};
}

} // namespace padloom::Analyzer
