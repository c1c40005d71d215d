// The headphone stream's reader against a master on another clock, run headlessly: both
// callbacks are driven from simulated clocks, so ten minutes of two servers drifting apart
// take seconds, and the delay between what the master rendered and what the headphones play
// is measured from the signal itself.
#include "output/CueFollower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace padloom {
namespace {

constexpr double kRate = 48000;

// Deterministic noise by frame index: any stretch of it is found at one offset only.
float noiseAt(std::int64_t n) {
    std::uint32_t x = static_cast<std::uint32_t>(n) * 2654435761u + 0x9e3779b9u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return (static_cast<float>(x >> 8) / 16777216.0f - 0.5f) * 0.5f;
}

struct ClockRun {
    double settledDelayMs = 0; // headphones behind the master once settled
    double worstDriftMs = 0;   // largest departure from that delay afterwards
    std::uint64_t underruns = 0; // after settling
    double lastSpeed = 1;
};

// Where in the master's signal the headphones' window starting at `played` comes from: the
// master frame whose noise correlates best, searched around `guess`.
double sourceOf(const std::vector<float>& phones, std::size_t played, double guess) {
    constexpr int kWindow = 1024, kSearch = 600;
    double best = -1e30, bestLag = guess;
    for (int d = -kSearch; d <= kSearch; ++d) {
        const std::int64_t from = static_cast<std::int64_t>(std::llround(guess)) + d;
        double c = 0;
        for (int i = 0; i < kWindow; ++i) c += phones[2 * (played + i)] * noiseAt(from + i);
        if (c > best) best = c, bestLag = static_cast<double>(from);
    }
    return bestLag;
}

// The master's callback renders `masterBlock` frames at kRate by its clock; the headphones'
// callback asks for `phonesBlock` frames at kRate by a clock `ppm` parts per million faster.
// Frame n of the master is rendered at n / kRate; frame m of the headphones is played at
// m / (kRate · (1 + ppm)). Every 30 s the headphones' last frames are traced back to the master
// frame they came from, which gives the delay between the two.
ClockRun runClocks(double ppm, int masterBlock, int phonesBlock, double seconds) {
    FrameRing ring;
    CueFollower follower(ring, kRate);
    EXPECT_TRUE(follower.ok());
    const double phonesRate = kRate * (1 + ppm * 1e-6);
    std::vector<float> left(static_cast<std::size_t>(masterBlock)), right(left.size());
    std::vector<float> out(2 * static_cast<std::size_t>(phonesBlock));
    std::int64_t rendered = 0, played = 0;
    ClockRun run;
    bool settled = false;
    double nextMeasure = 60; // settled within a few of the controller's time constants
    while (true) {
        const double masterAt = static_cast<double>(rendered) / kRate;
        const double phonesAt = static_cast<double>(played) / phonesRate;
        if (std::min(masterAt, phonesAt) > seconds) break;
        if (masterAt <= phonesAt) {
            for (int i = 0; i < masterBlock; ++i)
                left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] = noiseAt(rendered + i);
            ring.write(left.data(), right.data(), left.size(), static_cast<double>(rendered) / kRate);
            rendered += masterBlock;
            continue;
        }
        follower.pull(out.data(), phonesBlock, static_cast<double>(played) / phonesRate);
        played += phonesBlock;
        if (phonesAt < nextMeasure) continue;
        // A window of 1024 frames out of several calls: collect it, then trace it back.
        std::vector<float> heard(out.begin(), out.end());
        const std::int64_t heardFrom = played - phonesBlock;
        while (heard.size() < 2 * 1024) {
            while (static_cast<double>(rendered) / kRate <= static_cast<double>(played) / phonesRate) {
                for (int i = 0; i < masterBlock; ++i)
                    left[static_cast<std::size_t>(i)] = right[static_cast<std::size_t>(i)] = noiseAt(rendered + i);
                ring.write(left.data(), right.data(), left.size(), static_cast<double>(rendered) / kRate);
                rendered += masterBlock;
            }
            follower.pull(out.data(), phonesBlock, static_cast<double>(played) / phonesRate);
            played += phonesBlock;
            heard.insert(heard.end(), out.begin(), out.end());
        }
        const double playedAt = static_cast<double>(heardFrom) / phonesRate;
        const double guess = playedAt * kRate - follower.targetDepth() - masterBlock / 2.0;
        const double renderedAt = sourceOf(heard, 0, guess) / kRate;
        const double delayMs = 1000 * (playedAt - renderedAt);
        if (!settled) {
            run.settledDelayMs = delayMs;
            run.underruns = follower.underruns();
            settled = true;
        } else {
            run.worstDriftMs = std::max(run.worstDriftMs, std::abs(delayMs - run.settledDelayMs));
        }
        nextMeasure += 30;
    }
    run.underruns = follower.underruns() - run.underruns;
    run.lastSpeed = follower.speed();
    return run;
}

// Ten minutes of a master and headphones whose clocks run apart by a wide margin for sound
// cards, either way, at the periods the servers use: the headphones stay within 1 ms of the
// delay they settled at, never run dry after settling, and the reader's speed has found the
// clocks' ratio.
TEST(CueFollowerTest, TenMinutesOnClocksApartStayWithinAMillisecond) {
    const struct {
        double ppm;
        int masterBlock, phonesBlock;
    } cases[] = {{+300, 256, 256}, {-300, 256, 256}, {+1000, 256, 1024}, {-1000, 1024, 256}, {0, 480, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ppm) + " ppm, blocks " + std::to_string(c.masterBlock) + "/" +
                     std::to_string(c.phonesBlock));
        const ClockRun run = runClocks(c.ppm, c.masterBlock, c.phonesBlock, 600);
        std::printf("clocks %+.0f ppm apart, blocks %d/%d: headphones %.2f ms behind the master, drifted at most "
                    "%.3f ms in ten minutes; reading speed %.6f; %llu underruns once settled\n",
                    c.ppm, c.masterBlock, c.phonesBlock, run.settledDelayMs, run.worstDriftMs, run.lastSpeed,
                    static_cast<unsigned long long>(run.underruns));
        EXPECT_LT(run.worstDriftMs, 1.0);
        // The speed of the moment carries the smoothing's ripple: within 100 ppm of the clocks' ratio.
        EXPECT_NEAR(run.lastSpeed, 1.0 / (1 + c.ppm * 1e-6), 100e-6);
        EXPECT_EQ(run.underruns, 0u) << "only the start may find the ring short";
    }
}

// Without the rate adjustment the same clocks would drift by the ppm figure (300 ppm: 180 ms
// in ten minutes); a ring the master has stopped filling runs dry and plays silence, then
// refills and plays again at the settled depth.
TEST(CueFollowerTest, PlaysSilenceWhileDryAndResumesAtItsDepth) {
    FrameRing ring;
    CueFollower follower(ring, kRate);
    std::vector<float> left(256, 0.25f), right(256, 0.25f), out(512);
    follower.pull(out.data(), 256, 0);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f) << "an empty ring plays silence";
    for (int i = 0; i < 4; ++i) ring.write(left.data(), right.data(), 256, 0);
    follower.pull(out.data(), 256, 0);
    EXPECT_GT(out[400], 0.2f) << "plays once the ring is deep enough";
    // Started at the depth aimed at (the last write's 256 frames are not yet due at its own
    // instant), less the block just played.
    EXPECT_NEAR(static_cast<double>(ring.available()) - 256, follower.targetDepth() - 256, 40);
    while (ring.available() > 0) follower.pull(out.data(), 256, 0);
    follower.pull(out.data(), 256, 0);
    EXPECT_EQ(out[511], 0.0f);
    EXPECT_GE(follower.underruns(), 1u);
    // A burst far deeper than needed (the headphones' server held still a while) is cut back
    // to the depth, not played late.
    for (int i = 0; i < 40; ++i) ring.write(left.data(), right.data(), 256, 0);
    follower.pull(out.data(), 256, 0);
    EXPECT_LT(static_cast<double>(ring.available()), follower.targetDepth());
}

} // namespace
} // namespace padloom
