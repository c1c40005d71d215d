// The scratch servo: following the hand, clamps at the ends, event intervals, release and coast.
#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"
#include "support/MixerRun.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace padloom {
namespace {

using test::DeckDriver;

// Sample rate; the default 384-frame event spacing is 8 ms at this rate.
constexpr double kRate = 48000;

class MixerScratchTest : public ::testing::Test {
protected:
    MixerDSP mixer{kRate};
    DeckDriver deck{mixer.deck(0)};
    TrackBufferPtr track;

    // Every test starts with a loaded four-second 330 Hz tone, not playing, after one 256-frame
    // render.
    void SetUp() override {
        track = test::makeTrack(static_cast<std::int64_t>(4 * kRate), kRate,
                                test::sineTone(330, kRate, 0.3));
        deck.load(track.get());
        test::advance(mixer, 256);
    }
    DeckShared& s() { return mixer.deck(0); }
    const MixerDSP::DeckRT& rt() { return mixer.deckRT(0); }

    // Moves the platter by `seconds` of audio in `events` events spaced `spacing` frames
    // apart, rendering in 64-frame chunks between them, like a hand at constant speed.
    void moveHand(double seconds, int events, int spacing = 384) {
        const double step = seconds / events;
        // Audio seconds per wall second: 0.25 s over 20 events of 384 frames (8 ms) each is 0.0125
        // / 0.008 = 1.5625.
        const double velocity = step / (spacing / kRate);
        for (int i = 0; i < events; ++i) {
            deck.scratchMove(step, velocity);
            // Renders each gap in 64-frame chunks so every event lands between chunks.
            test::advance(mixer, spacing, 64);
        }
    }
};

TEST_F(MixerScratchTest, HeadFollowsTheHandAndSettlesWhereItStops) {
    deck.seek(1.0);
    test::advance(mixer, 64);
    deck.scratchStart();
    test::advance(mixer, 64);
    moveHand(0.25, 20); // 0.25 s of audio in 160 ms: about 1.56x speed
    EXPECT_NEAR(s().rate.load(), 1.5625, 0.15);
    // Half a second with no events lets the servo settle on the hand's total: 1.0 + 0.25.
    test::advance(mixer, 24000);
    EXPECT_NEAR(s().pos.load(), 1.25, 0.0005);
    EXPECT_NEAR(s().rate.load(), 0.0, 0.01);
    // Backwards, with the rate reported negative.
    moveHand(-0.5, 20);
    EXPECT_LT(s().rate.load(), -1.0);
    test::advance(mixer, 24000);
    EXPECT_NEAR(s().pos.load(), 0.75, 0.0005);
    EXPECT_FALSE(s().ended.load());
}

TEST_F(MixerScratchTest, ClampAtTheStartMovesTheAnchorSoReversingMovesAtOnce) {
    deck.seek(0.2);
    test::advance(mixer, 64);
    deck.scratchStart();
    test::advance(mixer, 64);
    // The hand goes 1 s back from 0.2, so the head clamps at 0 and the remaining 0.8 s is dropped.
    moveHand(-1.0, 10); // far past the start
    test::advance(mixer, 9600);
    EXPECT_EQ(s().pos.load(), 0.0);
    deck.scratchMove(0.05, 0.0);
    test::advance(mixer, 128, 64);
    EXPECT_GT(s().pos.load(), 0.0);
    EXPECT_GT(s().rate.load(), 0.0);
    test::advance(mixer, 24000);
    // Settling at 0.05, not 0.05 past the unclamped target, shows the anchor moved with the clamp.
    EXPECT_NEAR(s().pos.load(), 0.05, 0.0005);
}

TEST_F(MixerScratchTest, ClampAtTheEndMovesTheAnchorAndNeverEnds) {
    // Time of the last frame of the 4 * kRate track; the clamp holds there and never reports
    // ended.
    const double last = (4 * kRate - 1) / kRate;
    deck.seek(3.8);
    test::advance(mixer, 64);
    deck.scratchStart();
    test::advance(mixer, 64);
    moveHand(1.0, 10);
    test::advance(mixer, 9600);
    EXPECT_DOUBLE_EQ(s().pos.load(), last);
    EXPECT_FALSE(s().ended.load());
    deck.scratchMove(-0.05, 0.0);
    test::advance(mixer, 128, 64);
    EXPECT_LT(s().pos.load(), last);
    test::advance(mixer, 24000);
    EXPECT_NEAR(s().pos.load(), last - 0.05, 0.0005);
}

TEST_F(MixerScratchTest, SeekDuringScratchReanchorsAtTheNewPlace) {
    deck.seek(1.0);
    deck.scratchStart();
    test::advance(mixer, 64);
    moveHand(0.1, 5);
    deck.seek(3.0);
    test::advance(mixer, 24000);
    // The 0.1 s moved before the seek is discarded: the head settles at the seek target, and later
    // moves count from there.
    EXPECT_NEAR(s().pos.load(), 3.0, 0.0005);
    moveHand(-0.2, 10);
    test::advance(mixer, 24000);
    EXPECT_NEAR(s().pos.load(), 2.8, 0.0005);
}

TEST_F(MixerScratchTest, EventIntervalIsEstimatedAndClamped) {
    struct Case {
        int spacing;     // frames between platter events
        double interval; // expected estimate after many events, frames
    };
    // The estimate starts at 12 ms (576 frames) and is held between 4 ms (192) and 25 ms (1200);
    // 3008 frames is about 63 ms, treated as a pause and not averaged in.
    const Case cases[] = {
        {384, 384},          // 8 ms
        {128, 0.004 * kRate}, // faster than 4 ms counts as 4 ms
        {1472, 0.025 * kRate}, // slower than 25 ms counts as 25 ms
        {3008, 0.012 * kRate}, // gaps over 50 ms are pauses: the default stays
    };
    for (const auto& c : cases) {
        MixerDSP m(kRate);
        DeckDriver d(m.deck(0));
        d.load(track.get());
        test::advance(m, 64);
        d.scratchStart();
        test::advance(m, 64);
        EXPECT_EQ(m.deckRT(0).eventInterval, 0.012 * kRate);
        // Forty events let the estimate converge to within half a frame.
        for (int i = 0; i < 40; ++i) {
            d.scratchMove(0.001, 0.1);
            test::advance(m, c.spacing, 64);
        }
        EXPECT_NEAR(m.deckRT(0).eventInterval, c.interval, 0.5) << c.spacing;
    }
}

TEST_F(MixerScratchTest, ReleaseWhileStoppedCoastsWith220Milliseconds) {
    deck.seek(1.0);
    deck.scratchStart();
    test::advance(mixer, 64);
    // 0.2 s of audio in 10 events of 8 ms is 2.5x.
    moveHand(0.2, 10, 384); // ~2.6x
    deck.scratchRelease();
    test::advance(mixer, 64, 64);
    ASSERT_TRUE(rt().coasting);
    const double start = rt().rate;
    ASSERT_GT(start, 0.5);
    test::advance(mixer, static_cast<int>(0.22 * kRate), 64);
    // The rate decays exponentially toward 0 with a 220 ms time constant, so 0.22 s after release
    // it is e^-1 of its starting value.
    EXPECT_NEAR(rt().rate / start, std::exp(-1.0), 0.01);
    test::advance(mixer, 3 * static_cast<int>(kRate));
    // Three seconds later coasting has stopped and the reported rate is exactly 0.
    EXPECT_FALSE(rt().coasting);
    EXPECT_EQ(s().rate.load(), 0.0);
}

TEST_F(MixerScratchTest, ReleaseWhilePlayingReturnsToSpeedWith30Milliseconds) {
    deck.seek(1.0);
    deck.play(true);
    test::advance(mixer, 4800);
    deck.scratchStart();
    test::advance(mixer, 64);
    moveHand(0.3, 10, 384); // ~3.9x
    deck.scratchRelease();
    test::advance(mixer, 64, 64);
    ASSERT_TRUE(rt().coasting);
    // While playing, what decays is the excess over normal speed, toward 1.0, with a 30 ms time
    // constant.
    const double start = rt().rate - 1.0;
    ASSERT_GT(start, 1.0);
    test::advance(mixer, static_cast<int>(0.03 * kRate), 64);
    EXPECT_NEAR((rt().rate - 1.0) / start, std::exp(-1.0), 0.01);
    test::advance(mixer, static_cast<int>(kRate));
    EXPECT_FALSE(rt().coasting);
    EXPECT_NEAR(s().rate.load(), 1.0, 1e-6);
}

TEST_F(MixerScratchTest, HeldStillPlatterIsSilent) {
    deck.seek(1.0);
    deck.scratchStart();
    test::advance(mixer, 9600);
    auto still = test::renderFrames(mixer, 1024);
    // With no hand movement the output is exactly zero, not just quiet.
    for (float v : still.left) ASSERT_EQ(v, 0.0f);
}

} // namespace
} // namespace padloom
