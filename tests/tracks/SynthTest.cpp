// The demo synthesizer's building blocks: spans, voices, noise, echoes, band-pass and the finishing pass.
#include "tracks/Synth.h"

#include <gtest/gtest.h>

#include <cmath>

namespace padloom {
namespace {

TEST(Synth, SpansStayInsideTheTrack) {
    const Synth s(1.0);
    ASSERT_EQ(s.count, 44100);
    struct Case {
        double start, duration;
        std::int64_t lo, hi;
    };
    // A start before 0 moves to 0 and keeps its full 0.2 s (8820 frames). An end past the track
    // clips to 44100. A start past the end gives an empty span at its own frame, 88200, rather
    // than one clipped to the track. A negative duration is empty.
    for (const Case c : {Case{0, 0.5, 0, 22050}, Case{-0.1, 0.2, 0, 8820}, Case{0.9, 0.5, 39690, 44100},
                         Case{2.0, 0.3, 88200, 88200}, Case{0.5, -1, 22050, 22050}}) {
        const auto sp = s.span(c.start, c.duration);
        EXPECT_EQ(sp.lo, c.lo) << c.start;
        EXPECT_EQ(sp.hi, c.hi) << c.start;
    }
}

TEST(Synth, VoicesPastTheEndWriteNothing) {
    Synth s(0.5);
    // At 22050 frames, voices starting at 0.6 s and 0.7 s fall wholly after the end.
    s.snare(0.6, 1.0);
    s.vowel(0.7, 0.2, 150, 1.0);
    for (std::size_t i = 0; i < s.dryL.size(); ++i) {
        ASSERT_EQ(s.dryL[i], 0.0f);
        ASSERT_EQ(s.sendL[i], 0.0f);
    }
    // A voice cut by the end writes up to the last frame.
    s.snare(0.45, 1.0);
    EXPECT_NE(s.dryL.back(), 0.0f);
}

TEST(Synth, NoiseIsTheLinearCongruentialSequence) {
    Synth s(0.01);
    std::uint32_t state = 0x12345678u;
    for (int i = 0; i < 1000; ++i) {
        // Each step multiplies by 1664525 and adds 1013904223 modulo 2^32, then reads the state as
        // a signed 32-bit value over 2^31, giving [−1, 1).
        state = state * 1664525u + 1013904223u;
        const float expected = static_cast<float>(static_cast<std::int32_t>(state)) / 2147483648.0f;
        ASSERT_EQ(s.noise(), expected);
    }
}

TEST(Synth, EchoRepeatsChangeSides) {
    Synth s(1.0);
    s.sendL[100] = 1.0f;
    // 0.01 s is 441 frames. Each repeat swaps sides and halves the level, except that the first
    // comes back at full level. The source stays on the left at frame 100, and the left is left
    // untouched at the first repeat.
    s.echo(0.01, 0.5, 1.0); // 441 frames
    EXPECT_EQ(s.sendL[100], 1.0f);
    EXPECT_EQ(s.sendR[100 + 441], 1.0f);        // first repeat on the right
    EXPECT_EQ(s.sendL[100 + 882], 0.5f);        // second back on the left
    EXPECT_EQ(s.sendR[100 + 1323], 0.25f);
    EXPECT_EQ(s.sendL[100 + 441], 0.0f);
}

TEST(Synth, FinishNormalisesAndFades) {
    Synth s(1.0);
    for (std::size_t i = 0; i < s.dryL.size(); ++i) s.dryL[i] = s.dryR[i] = 0.5f * std::sin(0.01f * i);
    const auto b = s.finish(0.89f);
    float peak = 0;
    // The peak is taken before the last 13230 frames (0.3 s), where the fade begins.
    for (std::int64_t i = 0; i < b->frames() - 13230; ++i) peak = std::max(peak, std::fabs(b->left[i]));
    EXPECT_FLOAT_EQ(peak, 0.89f);
    EXPECT_EQ(b->frames(), 44100);
    // The last frame keeps 1/13230 of its value.
    const float unfaded = std::tanh(0.5f * std::sin(0.01f * 44099) * 1.1f) * (0.89f / std::tanh(0.5f * 1.1f));
    EXPECT_NEAR(b->left[44099], unfaded / 13230, 1e-6);
}

TEST(Synth, BandPassPassesItsCentreAtUnityGain) {
    BandPass band(1000, 2);
    double peak = 0;
    for (int i = 0; i < 44100; ++i) {
        // Only the second half-second counts, so the filter's start-up has settled before the peak
        // is measured.
        const double y = band(std::sin(2 * M_PI * 1000 * i / 44100.0));
        if (i > 22050) peak = std::max(peak, std::fabs(y));
    }
    EXPECT_NEAR(peak, 1.0, 0.01);
}

} // namespace
} // namespace padloom
