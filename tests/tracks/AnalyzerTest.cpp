// The analysis of a decoded track: band envelopes, overview, trim gain, tempo, and the streaming form that runs beside the decoder.
#include "tracks/Analyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace padloom {
namespace {

TrackBufferPtr makeTrack(std::int64_t frames, double rate,
                         const std::function<float(std::int64_t)>& sample) {
    auto b = std::make_shared<TrackBuffer>(frames, rate);
    for (std::int64_t i = 0; i < frames; ++i) b->left[i] = b->right[i] = sample(i);
    return b;
}

float noise(std::int64_t i) {
    auto x = static_cast<std::uint32_t>(i) * 2654435761u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(x % 20001) / 10000.0f - 1.0f;
}

TEST(AnalyzerBands, PointCountIsTheCeilingOf150PerSecond) {
    struct Case {
        std::int64_t frames;
        double rate;
        std::int64_t count;
    };
    for (const Case c : {Case{44100, 44100, 150}, Case{48000, 48000, 150}, Case{44145, 44100, 151},
                         Case{48048, 48000, 151}, Case{1, 44100, 1}, Case{294, 44100, 1},
                         Case{295, 44100, 2}}) {
        SCOPED_TRACE(c.frames);
        const auto wave = Analyzer::analyze(*makeTrack(c.frames, c.rate, noise), std::nullopt, 0);
        EXPECT_EQ(wave->count, c.count);
        EXPECT_EQ(wave->low.size(), static_cast<std::size_t>(c.count));
        EXPECT_EQ(wave->mid.size(), wave->low.size());
        EXPECT_EQ(wave->high.size(), wave->low.size());
        EXPECT_EQ(wave->duration, static_cast<double>(c.frames) / c.rate);
    }
}

TEST(AnalyzerBands, AnEmptyTrackHasOnePointAndUnityGain) {
    auto b = std::make_shared<TrackBuffer>(10, 44100);
    b->setFrames(0);
    const auto wave = Analyzer::analyze(*b, std::nullopt, 0.25);
    EXPECT_EQ(wave->count, 1);
    EXPECT_EQ(wave->gain, 1.0f);
    EXPECT_FALSE(wave->bpm);
    EXPECT_EQ(wave->firstBeat, 0.25);
    EXPECT_EQ(wave->ovLow, std::vector<float>(720, 0.0f));
}

TEST(AnalyzerBands, AnImpulseLandsInItsPointAndBandsAreScaledByThePeak) {
    // An impulse of 0.5 at frame 294, the first frame of point 1 at 44100 Hz: everything
    // before it is silent, and the loudest mono sample, 0.5, sets the scale to 2.
    const auto b = makeTrack(44100, 44100, [](std::int64_t i) { return i == 294 ? 0.5f : 0.0f; });
    const auto wave = Analyzer::analyze(*b, std::nullopt, 0);
    EXPECT_EQ(wave->low[0], 0.0f);
    EXPECT_EQ(wave->high[0], 0.0f);
    const double k1 = 1 - std::exp(-1130.9733552923256 / 44100);
    const double k2 = 1 - std::exp(-13823.00767579509 / 44100);
    EXPECT_NEAR(wave->high[1], 2 * 0.5 * (1 - k1) * (1 - k2), 1e-6);
    EXPECT_NEAR(wave->mid[1], 2 * 0.5 * (1 - k1) * k2, 1e-6);
    EXPECT_EQ(*std::max_element(wave->high.begin(), wave->high.end()), wave->high[1]);
}

TEST(AnalyzerBands, BandsShareOneScaleWhateverTheLevel) {
    // Scaling by a power of two is exact in floating point, so a track at half level must
    // give exactly the same normalised bands.
    const auto loud = Analyzer::analyze(*makeTrack(30000, 44100, noise), std::nullopt, 0);
    const auto quiet = Analyzer::analyze(
        *makeTrack(30000, 44100, [](std::int64_t i) { return noise(i) * 0.5f; }), std::nullopt, 0);
    EXPECT_EQ(loud->low, quiet->low);
    EXPECT_EQ(loud->mid, quiet->mid);
    EXPECT_EQ(loud->high, quiet->high);
    EXPECT_GT(*std::max_element(loud->high.begin(), loud->high.end()), 0.5f);
}

TEST(AnalyzerBands, SilenceHasZeroBandsUnityGainAndNoTempo) {
    const auto wave = Analyzer::analyze(*makeTrack(44100 * 12, 44100, [](auto) { return 0.0f; }),
                                        std::nullopt, 0);
    for (const auto* band : {&wave->low, &wave->mid, &wave->high, &wave->ovHigh})
        EXPECT_EQ(*std::max_element(band->begin(), band->end()), 0.0f);
    EXPECT_EQ(wave->gain, 1.0f);
    EXPECT_FALSE(wave->bpm);
}

TEST(AnalyzerGain, TrimBringsTheRmsTowards02WithinLimits) {
    struct Case {
        float level;
        float gain;
    };
    for (const Case c : {Case{0.05f, 2.5f}, Case{0.8f, 0.4f}, Case{0.25f, 0.8f}, Case{0.5f, 0.4f},
                         Case{0.125f, 1.6f}, Case{0.00005f, 1.0f}}) {
        SCOPED_TRACE(c.level);
        // A square wave at the Nyquist rate: its RMS is exactly its level.
        const auto b = makeTrack(4410, 44100, [&](std::int64_t i) { return i % 2 ? -c.level : c.level; });
        EXPECT_EQ(Analyzer::analyze(*b, std::nullopt, 0)->gain, c.gain);
    }
}

TEST(AnalyzerOverview, AShortTrackRepeatsItsPoints) {
    const auto wave = Analyzer::analyze(*makeTrack(44100, 44100, noise), std::nullopt, 0);
    ASSERT_EQ(wave->count, 150);
    ASSERT_EQ(wave->ovLow.size(), 720u);
    for (std::size_t j = 0; j < 720; ++j) {
        const std::size_t p = j * 150 / 720;
        ASSERT_EQ(wave->ovLow[j], wave->low[p]) << j;
        ASSERT_EQ(wave->ovMid[j], wave->mid[p]) << j;
        ASSERT_EQ(wave->ovHigh[j], wave->high[p]) << j;
    }
}

TEST(AnalyzerOverview, ALongTrackTakesTheMaximumOfEachSpan) {
    const auto wave = Analyzer::analyze(*makeTrack(44100 * 7 + 123, 44100, noise), std::nullopt, 0);
    const auto n = static_cast<std::size_t>(wave->count);
    ASSERT_GT(n, 720u);
    for (std::size_t j = 0; j < 720; ++j) {
        const std::size_t start = j * n / 720, end = (j + 1) * n / 720;
        ASSERT_EQ(wave->ovHigh[j], *std::max_element(wave->high.begin() + start, wave->high.begin() + end));
        ASSERT_EQ(wave->ovLow[j], *std::max_element(wave->low.begin() + start, wave->low.begin() + end));
    }
}

// Short noise bursts every half second: a 120 BPM click track of 20 s.
float clicks120(std::int64_t i) {
    const std::int64_t phase = (i - 4410) % 22050;
    return i >= 4410 && phase < 400 ? noise(i) * 0.8f : 0.0f;
}

TEST(AnalyzerTempo, AClickTrackIsMeasuredAndAKnownTempoIsKept) {
    const auto track = makeTrack(44100 * 20, 44100, clicks120);
    const auto measured = Analyzer::analyze(*track, std::nullopt, 0);
    ASSERT_TRUE(measured->bpm);
    EXPECT_EQ(*measured->bpm, 120.0);
    EXPECT_NEAR(measured->firstBeat, 0.1, 0.01);

    const auto known = Analyzer::analyze(*track, 93.5, 0.3);
    EXPECT_EQ(*known->bpm, 93.5);
    EXPECT_EQ(known->firstBeat, 0.3);
}

TEST(AnalyzerTempo, ATrackUnder1201PointsHasNoTempo) {
    const auto wave = Analyzer::analyze(*makeTrack(44100 * 8, 44100, clicks120), std::nullopt, 0.0);
    EXPECT_EQ(wave->count, 1200);
    EXPECT_FALSE(wave->bpm);
    EXPECT_EQ(wave->firstBeat, 0.0);
}

} // namespace
} // namespace padloom

namespace padloom {
namespace {

void expectSameWaveform(const Waveform& a, const Waveform& b) {
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.low, b.low);
    EXPECT_EQ(a.mid, b.mid);
    EXPECT_EQ(a.high, b.high);
    EXPECT_EQ(a.ovLow, b.ovLow);
    EXPECT_EQ(a.ovMid, b.ovMid);
    EXPECT_EQ(a.ovHigh, b.ovHigh);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.bpm, b.bpm);
    EXPECT_EQ(a.firstBeat, b.firstBeat);
    EXPECT_EQ(a.gain, b.gain);
}

TEST(StreamingAnalysis, GivesExactlyTheWholeTrackAnalysis) {
    const auto track = makeTrack(44100 * 10 + 77, 44100, clicks120);
    const auto whole = Analyzer::analyze(*track, std::nullopt, 0);
    ASSERT_TRUE(whole->bpm);
    // Pieces of awkward sizes, then the rest left for finish().
    for (const std::int64_t piece : {1, 293, 4096, 100000}) {
        SCOPED_TRACE(piece);
        Analyzer::StreamingAnalysis streaming(44100);
        std::int64_t at = 0;
        for (; at + piece <= track->frames() - 5000; at += piece)
            streaming.add(track->left, track->right, at, at + piece);
        EXPECT_EQ(streaming.frames(), at);
        expectSameWaveform(*streaming.finish(*track, std::nullopt, 0), *whole);
    }
}

// While a track is still arriving: the bands fill in and hold the analysed points only, the
// overview is laid out for the announced length, and the tempo appears once three minutes are
// in, equal to the finished analysis's.
TEST(StreamingAnalysis, SnapshotsFillInAndGetTheTempoAtThreeMinutes) {
    constexpr double kRate = 8000; // a low rate keeps 200 s small
    const auto track = makeTrack(static_cast<std::int64_t>(200 * kRate), kRate, [](std::int64_t i) {
        return std::fmod(static_cast<double>(i) / kRate, 0.5) < 0.005 ? 0.9f : 0.0f; // 120 BPM
    });
    const auto whole = Analyzer::analyze(*track, std::nullopt, 0);
    ASSERT_EQ(whole->bpm, 120.0);
    Analyzer::StreamingAnalysis streaming(kRate);
    const auto expected = track->frames();
    std::int64_t at = 0;
    for (const double seconds : {10.0, 179.0, 180.5, 200.0}) {
        SCOPED_TRACE(seconds);
        const auto to = static_cast<std::int64_t>(seconds * kRate);
        streaming.add(track->left, track->right, at, to);
        at = to;
        const auto snap = streaming.snapshot(expected);
        EXPECT_EQ(snap->count, whole->count);
        EXPECT_DOUBLE_EQ(snap->duration, 200.0);
        EXPECT_DOUBLE_EQ(snap->analysed, seconds);
        EXPECT_EQ(snap->ovLow.size(), 720u);
        const auto filled = static_cast<std::size_t>(seconds * 150);
        ASSERT_EQ(snap->low.size(), filled); // the points analysed so far…
        EXPECT_EQ(snap->mid.size(), filled);
        EXPECT_EQ(snap->high.size(), filled);
        EXPECT_GT(snap->low[filled - 10], 0.0f); // …with the clicks in them
        // The overview has the clicks up to the analysed part and nothing yet beyond it.
        const auto overviewFilled = static_cast<std::size_t>(seconds / 200.0 * 720);
        EXPECT_GT(snap->ovLow[overviewFilled - 2], 0.0f);
        for (std::size_t j = overviewFilled + 1; j < 720; ++j) ASSERT_EQ(snap->ovLow[j], 0.0f) << j;
        EXPECT_EQ(snap->bpm.has_value(), seconds >= 180);
        if (snap->bpm) {
            EXPECT_EQ(snap->bpm, whole->bpm);
            EXPECT_EQ(snap->firstBeat, whole->firstBeat);
        }
    }
    expectSameWaveform(*streaming.finish(*track, std::nullopt, 0), *whole);
}

} // namespace
} // namespace padloom
