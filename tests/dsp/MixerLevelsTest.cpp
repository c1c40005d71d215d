// Levels through the mixer: crossfader, clipper and EQ curves, knobs, filter, fader, meters.
#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"
#include "support/MixerRun.h"
#include "support/SignalMeter.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>

namespace padloom {
namespace {

using test::DeckDriver;

// Sample rate for every mixer and track in this file, so durations convert as seconds times 48000
// frames; a 4 * kRate track lasts four seconds.
constexpr double kRate = 48000;

TEST(MixerCurvesTest, CrossfaderGains) {
    // cos(pi/2) evaluated in floating point is a tiny positive number, not zero, and the expected
    // far-end gain is exactly that value, as a cosine law taken at its end point gives.
    const float silent = static_cast<float>(std::cos(std::numbers::pi / 2));
    struct Case {
        float x, g0, g1;
    };
    // Each deck stays at full gain up to the centre and falls along a cosine past it: at x = 0.75
    // the fading deck gets cos((0.75 - 0.5) * 2 * pi/2) = cos(pi/4) = 0.7071. Inputs beyond 0..1
    // clamp to the nearer end, and NaN is treated as the right end.
    const Case cases[] = {
        {0.0f, 1.0f, silent},
        {0.25f, 1.0f, 0.70710678f},
        {0.5f, 1.0f, 1.0f},
        {0.75f, 0.70710678f, 1.0f},
        {1.0f, silent, 1.0f},
        {1.5f, silent, 1.0f},
        {-0.2f, 1.0f, silent},
        {std::numeric_limits<float>::quiet_NaN(), silent, 1.0f},
    };
    for (const auto& c : cases) {
        const auto [g0, g1] = MixerDSP::crossfaderGains(c.x);
        EXPECT_NEAR(g0, c.g0, 1e-6) << c.x;
        EXPECT_NEAR(g1, c.g1, 1e-6) << c.x;
    }
    // The far-end gain must lie strictly between 0 and 1e-7, so an exact zero does not pass.
    EXPECT_LT(MixerDSP::crossfaderGains(1.0f).first, 1e-7f);
    EXPECT_GT(MixerDSP::crossfaderGains(1.0f).first, 0.0f);
}

TEST(MixerCurvesTest, SoftClipper) {
    struct Case {
        float in, out;
    };
    // Below the knee the curve is x - 4/27 x^3; at 1.5 that gives 1.5 - 4/27 * 3.375 = 1.0 with
    // zero slope, so from there on the output saturates at plus or minus one. At 1.0 the result is
    // 23/27, about 0.852.
    const Case cases[] = {
        {0.0f, 0.0f},
        {1.0f, 1.0f - 4.0f / 27.0f},
        {-1.0f, -(1.0f - 4.0f / 27.0f)},
        {1.5f, 1.0f},
        {2.0f, 1.0f},
        {-2.0f, -1.0f},
        {1e6f, 1.0f},
        {0.01f, 0.01f - 4.0f / 27.0f * 1e-6f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(MixerDSP::softClip(c.in), c.out) << c.in;
    // Exact equality: past the knee the output must be exactly 1, not merely within float
    // tolerance.
    EXPECT_EQ(MixerDSP::softClip(2.0f), 1.0f);
    EXPECT_EQ(MixerDSP::softClip(-7.0f), -1.0f);
    EXPECT_NEAR(MixerDSP::softClip(1.0f), 0.852, 0.001);
}

TEST(MixerCurvesTest, EqGainCurve) {
    struct Case {
        double u, cut, dB;
    };
    // Above u = 0.5 the gain rises linearly to +6 dB (0.75 gives 3 dB); below it falls as -cut *
    // (1 - 2u)^1.5, so u = 0.25 gives -40 * 0.5^1.5, about -14.1 dB, and u = 0.4999 is almost
    // flat. Inputs outside 0..1 clamp to the end values.
    const Case cases[] = {
        {0.0, 40, -40},   {0.0, 26, -26},  {1.0, 40, 6},    {1.0, 26, 6},   {1.3, 40, 6},
        {0.5, 40, 0},     {0.75, 40, 3},   {0.25, 40, -40 * std::pow(0.5, 1.5)},
        {-0.5, 26, -26},  {0.4999, 40, -40 * std::pow(0.0002, 1.5)},
    };
    for (const auto& c : cases) EXPECT_NEAR(MixerDSP::eqGainDb(c.u, c.cut), c.dB, 1e-9) << c.u;
}

// Level in dB of deck 0's steady tone of `amplitude` at the output. The deck is brought up to
// speed, then moved to a whole frame, so the interpolator reads the samples themselves and
// only the sections under test shape the level.
double steadyLevelDb(MixerDSP& m, double amplitude) {
    test::advance(m, test::framesFor(m, 0.3));
    DeckDriver(m.deck(0)).seek(1.0);
    test::advance(m, test::framesFor(m, 0.05));
    const auto out = test::renderFrames(m, test::framesFor(m, 0.5));
    // A sine of peak amplitude A has RMS A / sqrt(2), so 0 dB means the sections under test left
    // the level unchanged.
    return test::toDb(test::rms(out.left) / (amplitude / std::sqrt(2.0)));
}

// One deck playing a tone through the whole path, the other empty.
class MixerLevelsTest : public ::testing::Test {
protected:
    MixerDSP mixer{kRate};
    DeckDriver deck0{mixer.deck(0)};
    DeckDriver deck1{mixer.deck(1)};
    // Owns the track buffer; decks receive only the raw pointer from get(), so this member keeps
    // the samples alive while the deck plays them.
    TrackBufferPtr track;

    void playTone(DeckDriver& deck, double hz, double amplitude) {
        track = test::makeTrack(static_cast<std::int64_t>(4 * kRate), kRate,
                                test::sineTone(hz, kRate, amplitude));
        deck.load(track.get());
        deck.play(true);
    }

    // Output level of the left channel in dB relative to `reference`, after settling.
    double levelDb(double reference) {
        test::advance(mixer, test::framesFor(mixer, 0.3));
        const auto out = test::renderFrames(mixer, test::framesFor(mixer, 0.5));
        return test::toDb(test::rms(out.left) / reference);
    }
};

TEST_F(MixerLevelsTest, CrossfaderScalesTheDecksThroughRender) {
    mixer.master().gain.store(1.0f);
    const double amplitude = 0.05;
    const double reference = amplitude / std::sqrt(2.0);
    struct Case {
        float x;
        double deck0Db;
    };
    // Deck 0 is flat from 0 up to the centre; 0.75 gives 20 log10(cos(pi/4)) = -3.0103 dB and 0.9
    // gives cos(0.4 pi) = 0.309, about -10.2 dB.
    const Case cases[] = {{0.5f, 0.0}, {0.0f, 0.0}, {0.75f, -3.0103}, {0.9f, test::toDb(std::cos(0.4 * std::numbers::pi))}};
    for (const auto& c : cases) {
        // A fresh mixer per case, so no knob smoothing or playback state carries from one case to
        // the next.
        MixerDSP m{kRate};
        m.master().gain.store(1.0f);
        m.master().crossfader.store(c.x);
        DeckDriver d{m.deck(0)};
        auto t = test::makeTrack(static_cast<std::int64_t>(kRate), kRate, test::sineTone(440, kRate, amplitude));
        d.load(t.get());
        d.play(true);
        test::advance(m, test::framesFor(m, 0.2));
        const auto out = test::renderFrames(m, test::framesFor(m, 0.25));
        EXPECT_NEAR(test::toDb(test::rms(out.left) / reference), c.deck0Db, 0.05) << c.x;
    }
    // At the right end deck 0 is gone.
    MixerDSP m{kRate};
    // Master gain is left at its default and nothing is settled before rendering, so deck 0 has to
    // stay below 1e-6 from the first frame on.
    m.master().crossfader.store(1.0f);
    DeckDriver d{m.deck(0)};
    auto t = test::makeTrack(static_cast<std::int64_t>(kRate), kRate, test::sineTone(440, kRate, 0.5));
    d.load(t.get());
    d.play(true);
    const auto out = test::renderFrames(m, 4096);
    EXPECT_LT(test::peakOf(out.left), 1e-6);
}

TEST_F(MixerLevelsTest, SummedDecksGoThroughMasterGainAndSoftClipper) {
    struct Case {
        float value0, value1, gain, expected;
    };
    // Decks are summed, scaled by master gain, then soft-clipped: 1 + 1 = 2 is past the knee and
    // gives exactly 1, 0.5 at gain 0.85 gives softClip(0.425), and gain 0 silences any sum.
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, 1.0f - 4.0f / 27.0f},
        {1.0f, 1.0f, 1.0f, 1.0f},
        {0.5f, 0.0f, 0.85f, MixerDSP::softClip(0.5f * 0.85f)},
        {0.5f, 0.5f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        MixerDSP m{kRate};
        m.master().gain.store(c.gain);
        auto t0 = test::makeTrack(static_cast<std::int64_t>(kRate), kRate, test::constantTone(c.value0));
        auto t1 = test::makeTrack(static_cast<std::int64_t>(kRate), kRate, test::constantTone(c.value1));
        DeckDriver d0{m.deck(0)}, d1{m.deck(1)};
        d0.load(t0.get());
        d1.load(t1.get());
        d0.play(true);
        d1.play(true);
        test::advance(m, 4800);
        const auto out = test::renderFrames(m, 256);
        for (float v : out.left) ASSERT_NEAR(v, c.expected, 1e-6) << c.value0 << "+" << c.value1;
        // The master peak equals the clipped sample, so the master meter reads after the clipper.
        EXPECT_NEAR(m.master().peakL.load(), c.expected, 1e-6);
    }
}

TEST_F(MixerLevelsTest, EqKnobsShapeTheDeckThroughRender) {
    struct Case {
        const char* name;
        // Pointer to member, so one table drives the low, mid and high knobs alike.
        std::atomic<float> DeckShared::*knob;
        float value;
        double hz;
        double dB, tolerance;
    };
    // Expected depths follow eqGainDb: a 40 dB cut for low and high, 26 dB for mid, and +6 dB at
    // full boost; tones far out in a band get wider tolerances.
    const Case cases[] = {
        {"low 0 cuts bass", &DeckShared::eqLow, 0.0f, 40, -40, 1.5},
        {"low 0 keeps treble", &DeckShared::eqLow, 0.0f, 6000, 0, 0.5},
        {"low 1 boosts bass", &DeckShared::eqLow, 1.0f, 40, 6, 0.3},
        {"mid 0 cuts 1k", &DeckShared::eqMid, 0.0f, 1000, -26, 0.2},
        {"mid 1 boosts 1k", &DeckShared::eqMid, 1.0f, 1000, 6, 0.1},
        {"high 0 cuts treble", &DeckShared::eqHigh, 0.0f, 18000, -40, 1.5},
        {"high 1 boosts treble", &DeckShared::eqHigh, 1.0f, 16000, 6, 0.3},
        {"high 0 keeps bass", &DeckShared::eqHigh, 0.0f, 100, 0, 0.2},
        {"centre is flat", &DeckShared::eqMid, 0.5f, 1000, 0, 0.01},
    };
    const double amplitude = 0.05;
    for (const auto& c : cases) {
        MixerDSP m{kRate};
        m.master().gain.store(1.0f);
        DeckDriver d{m.deck(0)};
        auto t = test::makeTrack(static_cast<std::int64_t>(2 * kRate), kRate, test::sineTone(c.hz, kRate, amplitude));
        d.load(t.get());
        (m.deck(0).*(c.knob)).store(c.value);
        d.play(true);
        EXPECT_NEAR(steadyLevelDb(m, amplitude), c.dB, c.tolerance) << c.name;
    }
}

TEST_F(MixerLevelsTest, FilterKnobEndsAndDeadZone) {
    struct Case {
        float knob;
        double hz, dB, tolerance;
    };
    const Case cases[] = {
        {-1.0f, 90, 0.83, 0.15},   // low-pass corner at 90 Hz, peak of Q 1.1
        {-1.0f, 1000, -42, 1.5},   // two octaves and more above: steep cut
        {1.0f, 7000, 0.83, 0.2},   // high-pass corner at 7 kHz
        {1.0f, 700, -40, 1.5},
        {-0.01f, 1000, 0, 0.01},   // dead zone: untouched
        {0.01f, 40, 0, 0.01},
        {-0.5f, 1341, 0.83, 0.2},  // half way down: corner at 18 kHz x 0.005^0.49
    };
    const double amplitude = 0.05;
    for (const auto& c : cases) {
        MixerDSP m{kRate};
        m.master().gain.store(1.0f);
        DeckDriver d{m.deck(0)};
        auto t = test::makeTrack(static_cast<std::int64_t>(2 * kRate), kRate, test::sineTone(c.hz, kRate, amplitude));
        d.load(t.get());
        m.deck(0).filter.store(c.knob);
        d.play(true);
        EXPECT_NEAR(steadyLevelDb(m, amplitude), c.dB, c.tolerance) << c.knob << " " << c.hz;
        // The filter is switched in only when |knob| reaches 0.02, so both the -0.01 and 0.01
        // cases run bypassed and leave the tone untouched.
        EXPECT_EQ(m.deckRT(0).filterOn, std::abs(c.knob) >= 0.02f);
    }
}

TEST_F(MixerLevelsTest, FilterBypassClearsItsHistory) {
    playTone(deck0, 200, 0.2);
    mixer.deck(0).filter.store(-0.6f);
    test::advance(mixer, 9600);
    ASSERT_TRUE(mixer.deckRT(0).filterOn);
    // Confirms the filter holds live state before the bypass, so the zero checks below show it was
    // cleared rather than never written.
    ASSERT_NE(mixer.deckRT(0).filt.z1L, 0.0);
    for (float inside : {-0.01f, 0.01f}) {
        // Re-engaged on every pass so each dead-zone value starts from a running filter.
        mixer.deck(0).filter.store(-0.6f);
        test::advance(mixer, 9600);
        ASSERT_TRUE(mixer.deckRT(0).filterOn);
        mixer.deck(0).filter.store(inside);
        test::advance(mixer, 9600);
        const auto& rt = mixer.deckRT(0);
        EXPECT_FALSE(rt.filterOn) << inside;
        EXPECT_EQ(rt.filt.z1L, 0.0);
        EXPECT_EQ(rt.filt.z2L, 0.0);
        EXPECT_EQ(rt.filt.z1R, 0.0);
        EXPECT_EQ(rt.filt.z2R, 0.0);
        EXPECT_EQ(rt.filterC, -9.0f);
    }
}

TEST_F(MixerLevelsTest, KnobsAreSmoothedOverTwelveMilliseconds) {
    playTone(deck0, 1000, 0.1);
    test::advance(mixer, 1024);
    mixer.deck(0).eqLow.store(0.0f);
    float l[64], r[64];
    mixer.render(64, l, r);
    // One-pole step per 64-frame chunk with a 12 ms time constant: k = 1 - exp(-64 / 576), about
    // 0.105, so one chunk moves lowS from its starting 0.5 to about 0.447 on the way to 0.
    const double k = 1.0 - std::exp(-64.0 / (0.012 * kRate));
    EXPECT_NEAR(mixer.deckRT(0).lowS, 0.5 - 0.5 * k, 1e-6);
    EXPECT_NEAR(mixer.deckRT(0).lowC, mixer.deckRT(0).lowS, 1e-7);
    test::advance(mixer, test::framesFor(mixer, 0.2));
    EXPECT_EQ(mixer.deckRT(0).lowS, 0.0f); // snapped once close
}

TEST_F(MixerLevelsTest, FaderIsSquaredAndRampsAcrossTheChunk) {
    mixer.master().gain.store(1.0f);
    track = test::makeTrack(static_cast<std::int64_t>(kRate), kRate, test::constantTone(0.2));
    deck0.load(track.get());
    deck0.play(true);
    test::advance(mixer, 4800);
    mixer.deck(0).fader.store(0.5f);
    float l[64], r[64];
    mixer.render(64, l, r);
    for (int i = 0; i < 64; ++i) {
        // The fader value is squared (0.5 gives 0.25) and the gain ramps linearly from the
        // previous 1.0 across the chunk, reaching the target on the last frame; frame 0 gets 1 -
        // 0.75/64, about 0.988.
        const float gain = 1.0f + (0.25f - 1.0f) * static_cast<float>(i + 1) / 64.0f;
        EXPECT_NEAR(l[i], MixerDSP::softClip(0.2f * gain), 1e-6) << i;
    }
    mixer.render(64, l, r);
    // With the ramp finished, the next chunk holds the squared gain.
    EXPECT_NEAR(l[63], MixerDSP::softClip(0.2f * 0.25f), 1e-6);
    EXPECT_FLOAT_EQ(mixer.deckRT(0).gain, 0.25f);
}

TEST_F(MixerLevelsTest, PeaksReportDeckBeforeFaderAndMasterPerChannel) {
    mixer.master().gain.store(1.0f);
    track = test::makeTrack(static_cast<std::int64_t>(kRate), kRate,
                            [](std::int64_t, int ch) { return ch == 0 ? 0.3 : 0.0; });
    deck0.load(track.get());
    deck0.play(true);
    mixer.deck(0).fader.store(0.0f);
    test::advance(mixer, 4800);
    // Fader at 0 yet the deck peak shows 0.3, so the deck meter reads before the fader while the
    // master stays silent.
    EXPECT_NEAR(mixer.deck(0).peak.load(), 0.3, 1e-6);
    EXPECT_EQ(mixer.master().peakL.load(), 0.0f);
    mixer.deck(0).fader.store(1.0f);
    test::advance(mixer, 4800);
    // The left-only track shows master peaks kept per channel: left is the clipped 0.3, right
    // stays zero.
    EXPECT_NEAR(mixer.master().peakL.load(), MixerDSP::softClip(0.3f), 1e-6);
    EXPECT_EQ(mixer.master().peakR.load(), 0.0f);
    // The main thread clears; the next chunk raises again from zero.
    mixer.deck(0).peak.store(0);
    mixer.deck(0).trim.store(0.5f);
    test::advance(mixer, 4800);
    // Trim 0.5 halves 0.3 to 0.15, so trim is applied ahead of the deck meter.
    EXPECT_NEAR(mixer.deck(0).peak.load(), 0.15, 1e-6);
}

} // namespace
} // namespace padloom
