// The interpolating reader: every kernel copy reads the same samples, and the curve is Hermite's.
#include "dsp/HermiteReader.h"
#include "dsp/Kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace padloom {
namespace {

constexpr int kFrames = 4096;

// A track of noise with its guard frames, and random heads and gains on it.
struct Reads {
    std::vector<float> left, right;
    std::vector<double> heads;
    std::vector<float> gains;
    explicit Reads(int count, std::uint32_t seed = 7) : left(kFrames), right(kFrames) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
        for (int i = 0; i < kFrames; ++i) left[i] = sample(rng), right[i] = sample(rng);
        std::uniform_real_distribution<double> head(1.0, kFrames - 3.0);
        std::uniform_real_distribution<float> gain(0.0f, 1.5f);
        for (int i = 0; i < count; ++i) heads.push_back(head(rng)), gains.push_back(gain(rng));
    }
    // Reads through readAt into interleaved pairs (stride 2).
    std::vector<float> read(bool wide) const {
        std::vector<float> lanes(2 * heads.size());
        hermite::readAt(left.data(), right.data(), heads.data(), gains.data(), lanes.data(), 2,
                        static_cast<int>(heads.size()), wide);
        return lanes;
    }
};

// Every count (so every mix of four-, two- and one-frame steps) gives the scalar kernel's
// samples bit for bit, in the baseline copy and the widest this processor runs.
TEST(HermiteReaderTest, EveryCopyReadsTheScalarKernelsSamples) {
    const bool wideHere = wideKernels(Kernels::widest);
    for (int count = 1; count <= 13; ++count) {
        const Reads r(count, static_cast<std::uint32_t>(count));
        std::vector<float> scalar(2 * count);
        for (int i = 0; i < count; ++i) {
            const auto n = static_cast<std::int64_t>(r.heads[i]);
            const auto f = static_cast<float>(r.heads[i] - static_cast<double>(n));
            const float* l = r.left.data() + n;
            const float* rr = r.right.data() + n;
            scalar[2 * i] = hermite::curve(l[-1], l[0], l[1], l[2], f) * r.gains[i];
            scalar[2 * i + 1] = hermite::curve(rr[-1], rr[0], rr[1], rr[2], f) * r.gains[i];
        }
        EXPECT_EQ(r.read(false), scalar) << count << " frames, baseline";
        EXPECT_EQ(r.read(wideHere), scalar) << count << " frames, widest";
    }
}

// The curve passes through the samples at whole frames and reproduces a straight line
// between them (a cubic through four points of a line is that line).
TEST(HermiteReaderTest, TheCurveHitsSamplesAndFollowsLines) {
    for (const float f : {0.0f, 0.25f, 0.5f, 0.9f}) {
        EXPECT_EQ(hermite::curve(0.3f, -0.7f, 0.2f, 0.9f, 0.0f), -0.7f);
        const float y = hermite::curve(1.0f, 1.5f, 2.0f, 2.5f, f); // 1 + 0.5 n
        EXPECT_NEAR(y, 1.5f + 0.5f * f, 1e-6f) << f;
    }
}

// A steady head read along its run gives what reading at the same heads, added one by one,
// gives, and ends on the last of them.
TEST(HermiteReaderTest, ReadingAlongASteadyHeadEqualsReadingAtItsHeads) {
    if (!wideKernels(Kernels::widest)) GTEST_SKIP() << "no AVX2 on this processor";
    for (const int count : {4, 7, 64}) {
        for (const double step : {1.03 * 44100 / 48000, 0.0, -0.97}) {
            Reads r(0);
            const double start = 2000.25;
            double p = start;
            for (int i = 0; i < count; ++i) {
                p += step;
                r.heads.push_back(p);
                r.gains.push_back(0.8f);
            }
            std::vector<float> along(2 * count);
            const double end = hermite::readAlongWide(r.left.data(), r.right.data(), start, step,
                                                      0.8f, along.data(), 2, count);
            EXPECT_EQ(end, p) << count << " " << step;
            EXPECT_EQ(along, r.read(false)) << count << " " << step;
        }
    }
}

} // namespace
} // namespace padloom
