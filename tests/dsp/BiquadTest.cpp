// The filter section: responses of the mixer's shapes, histories, denormals, the paired kernels.
#include "dsp/Biquad.h"
#include "dsp/Kernels.h"

#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

namespace padloom {
namespace {

// Sample rate for every section and sine in this file.
constexpr double kRate = 48000;

// Gain in dB of a sine at `hz` through `section`, measured in the steady state (the first
// half second of the transient is skipped), processed in 64-frame blocks as the mixer does.
double sineGainDb(Biquad section, double hz, double rate = kRate) {
    // One second of samples; 48000 divides into 750 blocks of 64, so the block loop below covers
    // every sample.
    const int total = static_cast<int>(rate);
    std::vector<float> in(total), out(total);
    for (int i = 0; i < total; ++i)
        in[i] = out[i] = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * hz * i / rate));
    // Filters in 64-frame blocks, carrying the history from block to block.
    for (int i = 0; i < total; i += 64) section.processLeft(out.data() + i, 64);
    // Only the second half is measured, so the start-up transient does not count.
    const auto skip = static_cast<std::size_t>(total / 2);
    return test::gainDb(std::span(in).subspan(skip), std::span(out).subspan(skip));
}

// A default-constructed section must leave samples bit for bit as they were.
TEST(BiquadTest, FreshSectionPassesUnchanged) {
    Biquad section;
    std::vector<float> x = {0.5f, -0.25f, 1.0f, 0.0f, 0.125f};
    const auto original = x;
    section.processLeft(x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(x, original);
}

// At 0 dB each shape's numerator equals its denominator (b0 of 1, b1 equal to a1, b2 equal to a2),
// so the section must pass a signal unchanged to float precision.
TEST(BiquadTest, ZeroDecibelsIsIdentityForEveryShape) {
    using Setter = std::function<void(Biquad&, double fc)>;
    const Setter setters[] = {
        [](Biquad& b, double fc) { b.setLowShelf(fc, kRate, 0); },
        [](Biquad& b, double fc) { b.setHighShelf(fc, kRate, 0); },
        [](Biquad& b, double fc) { b.setPeaking(fc, kRate, 0, 0.7); },
    };
    for (const auto& set : setters) {
        for (double fc : {200.0, 1000.0, 3500.0}) {
            Biquad b;
            set(b, fc);
            EXPECT_NEAR(b.b0, 1.0, 1e-12) << fc;
            EXPECT_DOUBLE_EQ(b.b1, b.a1) << fc;
            EXPECT_DOUBLE_EQ(b.b2, b.a2) << fc;
            std::vector<float> x(256);
            for (int i = 0; i < 256; ++i) x[i] = static_cast<float>(std::sin(0.37 * i));
            const auto original = x;
            b.processLeft(x.data(), 256);
            for (int i = 0; i < 256; ++i) EXPECT_NEAR(x[i], original[i], 1e-6) << fc << " " << i;
        }
    }
}

struct ResponseCase {
    const char* name;
    std::function<void(Biquad&)> set;
    double hz;
    double expectDb;
    double toleranceDb;
};

// A low shelf of -40 dB reads -20 dB at its corner, half its depth. A second-order low- or
// high-pass with Q 1.1 peaks at 20·log10(1.1), about +0.83 dB, at its corner and falls about 40 dB
// a decade beyond it.
TEST(BiquadTest, SineResponsesOfTheMixerShapes) {
    const ResponseCase cases[] = {
        {"low shelf -40 deep bass", [](Biquad& b) { b.setLowShelf(200, kRate, -40); }, 50, -40, 1.5},
        {"low shelf -40 at 5k", [](Biquad& b) { b.setLowShelf(200, kRate, -40); }, 5000, 0, 0.5},
        {"low shelf -40 at fc", [](Biquad& b) { b.setLowShelf(200, kRate, -40); }, 200, -20, 1.0},
        {"high shelf +6 treble", [](Biquad& b) { b.setHighShelf(3500, kRate, 6); }, 15000, 6, 0.5},
        {"high shelf +6 bass", [](Biquad& b) { b.setHighShelf(3500, kRate, 6); }, 60, 0, 0.1},
        {"high shelf -40 treble", [](Biquad& b) { b.setHighShelf(3500, kRate, -40); }, 18000, -40, 1.5},
        {"peak -26 at centre", [](Biquad& b) { b.setPeaking(1000, kRate, -26, 0.7); }, 1000, -26, 0.1},
        {"peak -26 far below", [](Biquad& b) { b.setPeaking(1000, kRate, -26, 0.7); }, 30, 0, 0.5},
        {"peak +6 at centre", [](Biquad& b) { b.setPeaking(1000, kRate, 6, 0.7); }, 1000, 6, 0.1},
        // Second-order sections peak at Q (1.1, +0.83 dB) at their corner.
        {"low-pass 90 at fc", [](Biquad& b) { b.setLowPass(90, kRate, 1.1); }, 90, 0.83, 0.1},
        {"low-pass 90 a decade up", [](Biquad& b) { b.setLowPass(90, kRate, 1.1); }, 900, -40, 1.0},
        {"high-pass 7000 at fc", [](Biquad& b) { b.setHighPass(7000, kRate, 1.1); }, 7000, 0.83, 0.15},
        {"high-pass 7000 a decade down", [](Biquad& b) { b.setHighPass(7000, kRate, 1.1); }, 700, -41, 1.0},
        {"high-pass 25 passes 1k", [](Biquad& b) { b.setHighPass(25, kRate, 1.1); }, 1000, 0, 0.05},
    };
    for (const auto& c : cases) {
        Biquad b;
        c.set(b);
        EXPECT_NEAR(sineGainDb(b, c.hz), c.expectDb, c.toleranceDb) << c.name;
    }
}

// An impulse goes through the left channel only; a run of zeros on the right must stay zeros and
// leave the right history at zero.
TEST(BiquadTest, LeftAndRightHistoriesAreIndependent) {
    Biquad b;
    b.setLowShelf(200, kRate, -20);
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    left[0] = 1.0f;
    b.processLeft(left.data(), 64);
    b.processRight(right.data(), 64);
    for (float v : right) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(b.z1R, 0.0);
    EXPECT_EQ(b.z2R, 0.0);
    EXPECT_NE(b.z1L, 0.0);

    // And the other way: the left state is unchanged by a right-channel run.
    const double z1 = b.z1L, z2 = b.z2L;
    std::vector<float> burst(64, 0.5f);
    b.processRight(burst.data(), 64);
    EXPECT_EQ(b.z1L, z1);
    EXPECT_EQ(b.z2L, z2);
}

// The impulse leaves a 90 Hz low-pass ringing; the loop feeds silence until both histories reach
// exact zero, giving up after 20000 blocks (about 27 s at 48 kHz).
TEST(BiquadTest, SilenceDecaysToExactZeroNotDenormals) {
    Biquad b;
    b.setLowPass(90, kRate, 1.1);
    std::vector<float> x(64, 0.0f);
    x[0] = 1.0f;
    b.processLeft(x.data(), 64);
    ASSERT_NE(b.z1L, 0.0);
    for (int block = 0; block < 20000 && (b.z1L != 0 || b.z2L != 0); ++block) {
        std::fill(x.begin(), x.end(), 0.0f);
        b.processLeft(x.data(), 64);
    }
    EXPECT_EQ(b.z1L, 0.0);
    EXPECT_EQ(b.z2L, 0.0);
    // Once the state is zero the output is exactly zero, never a denormal tail.
    std::fill(x.begin(), x.end(), 0.0f);
    b.processLeft(x.data(), 64);
    // With zero histories and zero input, every output sample must be exactly 0.
    for (float v : x) EXPECT_EQ(v, 0.0f);
}

// A NaN or an infinity in the input fills the histories with it; the section forgets it at
// the end of the block instead of repeating it for ever, in the single section and in the
// side-by-side kernels alike.
TEST(BiquadTest, ANonFiniteInputIsForgottenAfterItsBlock) {
    const float cases[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    for (const float bad : cases) {
        SCOPED_TRACE(bad);
        Biquad single;
        single.setPeaking(1000, kRate, 6, 0.7);
        std::vector<float> x(64, 0.25f);
        // The bad sample sits in the middle of a block that is otherwise finite.
        x[10] = bad;
        single.processLeft(x.data(), 64);
        // After the block both left histories must be reset to zero and not hold the bad value.
        EXPECT_EQ(single.z1L, 0.0);
        EXPECT_EQ(single.z2L, 0.0);
        std::vector<float> y(64, 0.25f);
        single.processLeft(y.data(), 64);
        for (float v : y) ASSERT_TRUE(std::isfinite(v));

        // The first pass uses the baseline kernel; the second uses the widest kernel when this
        // processor has one and repeats the baseline otherwise.
        for (const bool wide : {false, wideKernels(Kernels::widest)}) {
            Biquad a, b;
            a.setLowShelf(200, kRate, 6);
            b.setHighPass(500, kRate, 1.1);
            std::vector<float> frames(4 * 64, 0.25f);
            // Frames hold four floats: voice a left, voice a right, voice b left, voice b right,
            // so index 4·20+1 is voice a's right channel at frame 20.
            frames[4 * 20 + 1] = bad; // voice a, right channel
            // Each voice gets a chain with one section; the null entries mark the unused places.
            processVoicePair({&a, nullptr, nullptr, nullptr}, {&b, nullptr, nullptr, nullptr},
                             frames.data(), 64, wide);
            EXPECT_EQ(a.z1R, 0.0);
            EXPECT_EQ(a.z2R, 0.0);
            EXPECT_NE(a.z1L, 0.0); // the left history had nothing bad and is kept
            std::fill(frames.begin(), frames.end(), 0.25f);
            processVoicePair({&a, nullptr, nullptr, nullptr}, {&b, nullptr, nullptr, nullptr},
                             frames.data(), 64, wide);
            for (float v : frames) ASSERT_TRUE(std::isfinite(v));
        }
    }
}

// Finite histories pass through the settling untouched; tiny ones and non-finite ones become 0.
TEST(BiquadTest, SettlingKeepsFiniteHistories) {
    const double inf = std::numeric_limits<double>::infinity();
    // Ordinary values and very small ones such as 1e-19 come back unchanged; values at 9e-21 and
    // below in size, NaN and the infinities come back as 0.
    const std::pair<double, double> cases[] = {
        {0.5, 0.5}, {-3e5, -3e5}, {1e-19, 1e-19}, {9e-21, 0.0}, {-9e-21, 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0}, {inf, 0.0}, {-inf, 0.0},
        {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Biquad::settled(in), out) << in;
}

// After reset, running the same input again starts from silence, while the coefficients set by the
// shelf stay.
TEST(BiquadTest, ResetClearsBothHistoriesAndKeepsCoefficients) {
    Biquad b;
    b.setHighShelf(3500, kRate, 6);
    const double b0 = b.b0;
    std::vector<float> x(64, 0.3f);
    b.processLeft(x.data(), 64);
    b.processRight(x.data(), 64);
    b.reset();
    EXPECT_EQ(b.z1L, 0.0);
    EXPECT_EQ(b.z2L, 0.0);
    EXPECT_EQ(b.z1R, 0.0);
    EXPECT_EQ(b.z2R, 0.0);
    EXPECT_EQ(b.b0, b0);
}

// Two voices run side by side give exactly what each section gives run over each channel's
// block in turn, for full chains, a chain without its last section, a gap inside a chain and
// a voice without sections, and the histories they leave are the same; with the baseline
// kernel and with the widest this processor runs.
TEST(BiquadTest, VoicePairEqualsSectionBySectionPasses) {
    struct Case {
        const char* name;
        bool usedA[kMaxChain];
        bool usedB[kMaxChain];
    };
    const Case cases[] = {
        {"both full", {true, true, true, true}, {true, true, true, true}},
        {"one without filter", {true, true, true, false}, {true, true, true, true}},
        {"both without filter", {true, true, true, false}, {true, true, true, false}},
        {"gap inside a chain", {true, false, true, true}, {false, true, true, false}},
        {"one voice silent", {false, false, false, false}, {true, true, true, true}},
    };
    for (const bool wide : {false, wideKernels(Kernels::widest)}) {
        for (const Case& c : cases) {
            // Both sets get the same coefficients: one is run section by section, the other
            // through the paired kernel.
            Biquad reference[2][kMaxChain], paired[2][kMaxChain];
            for (auto* set : {reference, paired}) {
                for (Biquad* voice : {set[0], set[1]}) {
                    voice[0].setLowShelf(200, kRate, -17);
                    voice[1].setPeaking(1000, kRate, 4.5, 0.7);
                    voice[2].setHighShelf(3500, kRate, -31);
                    voice[3].setLowPass(2400, kRate, 1.1);
                }
                // Voice 1's last section is a high-pass, so the two voices differ and a mix-up
                // between them would show.
                set[1][3].setHighPass(300, kRate, 1.1);
            }
            // An entry left null is a section the paired kernel must skip, matching the
            // reference's skipped slot.
            SectionChain chains[2] = {};
            for (int k = 0; k < kMaxChain; ++k) {
                if (c.usedA[k]) chains[0][k] = &paired[0][k];
                if (c.usedB[k]) chains[1][k] = &paired[1][k];
            }
            std::vector<float> channels[4], frames(4 * 64);
            for (auto& channel : channels) channel.resize(64);
            for (int block = 0; block < 50; ++block) {
                for (int i = 0; i < 64; ++i) {
                    const double t = block * 64 + i;
                    channels[0][i] = static_cast<float>(std::sin(0.21 * t) * 0.7);
                    channels[1][i] = static_cast<float>(std::cos(0.013 * t) * 0.4);
                    channels[2][i] = static_cast<float>(std::sin(0.0071 * t) * 0.9);
                    // The fourth channel goes silent after block 30, so the histories' decay is
                    // compared too.
                    channels[3][i] = block < 30 ? static_cast<float>(std::cos(1.3 * t)) : 0.0f;
                    for (int ch = 0; ch < 4; ++ch) frames[4 * i + ch] = channels[ch][i];
                }
                for (int voice = 0; voice < 2; ++voice) {
                    const bool* used = voice == 0 ? c.usedA : c.usedB;
                    for (int k = 0; k < kMaxChain; ++k) {
                        if (!used[k]) continue;
                        // The reference runs each used section in chain order, the whole left
                        // block and then the whole right block.
                        reference[voice][k].processLeft(channels[2 * voice].data(), 64);
                        reference[voice][k].processRight(channels[2 * voice + 1].data(), 64);
                    }
                }
                processVoicePair(chains[0], chains[1], frames.data(), 64, wide);
                // The comparison is exact float equality: the paired kernel must give the same
                // bits, not merely close values.
                for (int i = 0; i < 64; ++i)
                    for (int ch = 0; ch < 4; ++ch)
                        ASSERT_EQ(frames[4 * i + ch], channels[ch][i])
                            << c.name << (wide ? " wide" : "") << " block " << block << " frame "
                            << i << " channel " << ch;
            }
            // After 50 blocks every section's left and right histories must match, the skipped
            // ones included.
            for (int voice = 0; voice < 2; ++voice) {
                for (int k = 0; k < kMaxChain; ++k) {
                    const Biquad& r = reference[voice][k];
                    const Biquad& p = paired[voice][k];
                    EXPECT_EQ(r.z1L, p.z1L) << c.name << wide;
                    EXPECT_EQ(r.z2L, p.z2L) << c.name << wide;
                    EXPECT_EQ(r.z1R, p.z1R) << c.name << wide;
                    EXPECT_EQ(r.z2R, p.z2R) << c.name << wide;
                }
            }
        }
    }
}

} // namespace
} // namespace padloom
