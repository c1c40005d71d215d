/*
 * Tests the deck transport of the app model: seeking with clamping and a sequence counter, the
 * play button, the cue button's set, return and preview modes, loop placement with and without
 * quantize, loop length limits, beat jumps, and a deck with no track. Each fixture test starts
 * with a 10 s, 44.1 kHz, 120 BPM track on deck 0 whose first beat is at 0.1 s, so beats fall every
 * 0.5 s at 0.1, 0.6, 1.1 and on. Every check reads both the model's Deck and the atomic fields of
 * its DeckShared, which must agree after each call.
 */
#include "core/AppModel.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace padloom {
namespace {

using test::makeTrack;

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = AppModel::create();
        // Ten seconds long, 120 BPM, first beat at 0.1 s: the seek and loop numbers below are
        // worked from these values.
        model->install(0, makeTrack(10, 44100, 120.0, 0.1));
    }
    Deck& deck() { return model->deck(0); }
    DeckShared& shared() { return model->deck(0).shared; }
    std::shared_ptr<AppModel> model;
};

TEST_F(TransportTest, SeekClampsToTheTrackAndRaisesTheCounter) {
    struct Case {
        double target, pos;
    };
    // In-range targets are kept; anything below zero goes to 0 and anything past the end, infinity
    // included, goes to the 10 s length.
    const Case cases[] = {{2.5, 2.5},
                          {-3, 0},
                          {1e300, 10},
                          {std::numeric_limits<double>::infinity(), 10},
                          {-std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases) {
        // Each accepted seek must raise the counter by exactly one, whatever the target.
        const auto seq = shared().seekSeq.load();
        model->seek(0, c.target);
        EXPECT_EQ(deck().pos, c.pos) << c.target;
        EXPECT_EQ(shared().seekPos.load(), c.pos);
        EXPECT_EQ(shared().seekSeq.load(), seq + 1);
    }
    const auto seq = shared().seekSeq.load();
    // A NaN target is ignored: the counter does not move and the deck stays at 0, where the last
    // case left it.
    model->seek(0, std::nan(""));
    EXPECT_EQ(shared().seekSeq.load(), seq);
    EXPECT_EQ(deck().pos, 0);
}

TEST_F(TransportTest, SeekCounterWrapsAround) {
    // The largest 32-bit unsigned value; one more seek must wrap the counter to 0 rather than
    // fail.
    shared().seekSeq.store(4294967295u);
    model->seek(0, 1);
    EXPECT_EQ(shared().seekSeq.load(), 0u);
}

TEST_F(TransportTest, PlayStatesFollowTheButtons) {
    model->togglePlay(0);
    EXPECT_TRUE(deck().playing);
    EXPECT_TRUE(shared().playing.load());
    model->togglePlay(0);
    EXPECT_FALSE(deck().playing);
    EXPECT_FALSE(shared().playing.load());
    // Within 0.05 s of the end, play restarts from the top.
    model->seek(0, 9.96);
    shared().ended.store(true);
    model->togglePlay(0);
    EXPECT_TRUE(deck().playing);
    EXPECT_EQ(deck().pos, 0);
    EXPECT_FALSE(shared().ended.load());
}

TEST_F(TransportTest, CueStopsReturnsPreviewsAndSets) {
    model->seek(0, 3);
    model->cueDown(0); // stopped away from the cue point: sets it
    EXPECT_EQ(deck().cuePos, 3);
    EXPECT_FALSE(shared().playing.load());

    model->cueDown(0); // at the cue point: preview while held
    EXPECT_TRUE(deck().cuePreview);
    EXPECT_FALSE(deck().playing);
    EXPECT_TRUE(shared().playing.load());
    // Stands in for the preview having played on; release must still go back to the cue point at
    // 3.
    model->seek(0, 3.4);
    model->buttonUp(ControlID::cue(0)); // release returns to the cue point
    EXPECT_FALSE(deck().cuePreview);
    EXPECT_FALSE(shared().playing.load());
    EXPECT_EQ(deck().pos, 3);

    model->togglePlay(0);
    model->seek(0, 5);
    model->cueDown(0); // playing: stop and return
    EXPECT_FALSE(deck().playing);
    EXPECT_FALSE(shared().playing.load());
    EXPECT_EQ(deck().pos, 3);
}

TEST_F(TransportTest, PlayDuringPreviewKeepsPlayingAndCueReleaseThenDoesNothing) {
    model->cueDown(0); // pos 0 == cuePos 0
    ASSERT_TRUE(deck().cuePreview);
    model->seek(0, 0.5);
    // Play during a preview ends the preview and keeps the head where it is, so the cue release
    // that follows has nothing to undo.
    model->togglePlay(0);
    EXPECT_TRUE(deck().playing);
    EXPECT_FALSE(deck().cuePreview);
    model->buttonUp(ControlID::cue(0));
    EXPECT_TRUE(deck().playing);
    EXPECT_TRUE(shared().playing.load());
    EXPECT_EQ(deck().pos, 0.5);
}

TEST_F(TransportTest, QuantizedLoopStartsSnapToTheNearestBeat) {
    struct Case {
        double firstBeat, pos, loopIn;
        bool quantize;
        std::optional<double> bpm;
    };
    const Case cases[] = {
        {0.1, 1.33, 1.1, true, 120.0},   // 2.46 beats rounds to 2
        {0.45, 0.2, 0.45, true, 120.0},  // −0.5 rounds to −1: −0.05, plus one beat
        {0.1, 1.33, 1.33, false, 120.0}, // quantize off: where the deck stands
        {0.1, 1.33, 1.33, true, std::nullopt},
        {0.0, 9.99, 9.95, true, 120.0},  // start kept clear of the very end
    };
    // Each case installs a fresh track so that the first beat and tempo are the case's own.
    for (const auto& c : cases) {
        model->install(0, makeTrack(10, 44100, c.bpm, c.firstBeat));
        model->setQuantize(c.quantize);
        model->seek(0, c.pos);
        model->toggleLoop(0);
        EXPECT_NEAR(deck().loopIn, c.loopIn, 1e-12) << c.pos << " first beat " << c.firstBeat;
        // The shared loop start must mirror the deck's value exactly.
        EXPECT_EQ(shared().loopIn.load(), deck().loopIn);
    }
}

TEST_F(TransportTest, LoopEngagesWithItsEndAndWrapsAHeadBeyondIt) {
    model->seek(0, 1.1);
    // The default length of 4 beats at 0.5 s a beat puts the end 2 s after the start.
    model->toggleLoop(0); // 4 beats at 120 BPM: 1.1 … 3.1
    EXPECT_TRUE(deck().loopOn);
    EXPECT_TRUE(shared().loopOn.load());
    EXPECT_DOUBLE_EQ(shared().loopOut.load(), 3.1);
    model->toggleLoop(0);
    EXPECT_FALSE(deck().loopOn);
    EXPECT_FALSE(shared().loopOn.load());
    // Halving with the loop off keeps it off; engaging later uses the new length.
    model->extra(Extra::halveLoop, 0, 0);
    EXPECT_EQ(deck().loopBeats, 2);
    model->seek(0, 1.1);
    model->toggleLoop(0);
    model->seek(0, 2.6);
    model->extra(Extra::halveLoop, 0, 0); // 1 beat: 1.1 … 1.6, head at 2.6 wraps to 1.1
    EXPECT_DOUBLE_EQ(shared().loopOut.load(), 1.6);
    EXPECT_NEAR(deck().pos, 1.1, 1e-12);
    EXPECT_EQ(deck().loopIn, 1.1);
}

TEST_F(TransportTest, LoopLengthStaysWithinItsLimits) {
    for (int i = 0; i < 10; ++i) model->extra(Extra::halveLoop, 0, 0);
    // Ten halvings of 4 beats would reach 4/1024; the length stops at 1/8 beat. Twelve doublings
    // from there would pass 500 beats; it stops at 32.
    EXPECT_EQ(deck().loopBeats, 0.125);
    for (int i = 0; i < 12; ++i) model->extra(Extra::doubleLoop, 0, 0);
    EXPECT_EQ(deck().loopBeats, 32);
}

TEST_F(TransportTest, LoopOfLessThanFiveMillisecondsIsNotEngaged) {
    // One second at 120 BPM; after halving, a loop is 2 beats, or 1 s, and the end is cut at the
    // track's end.
    model->install(0, makeTrack(1.0, 44100, 120.0, 0.0));
    model->extra(Extra::halveLoop, 0, 0);
    model->seek(0, 0.996); // the start is held to 0.95, the end to the track's 1.0 s
    model->setQuantize(false);
    model->toggleLoop(0);
    EXPECT_TRUE(deck().loopOn); // 0.95 … 1.0 is long enough
    model->toggleLoop(0);
    // A 4 ms track cannot hold a loop of 5 ms or more, so nothing engages.
    model->install(0, makeTrack(0.004, 44100, 120.0, 0.0));
    model->toggleLoop(0);
    EXPECT_FALSE(deck().loopOn);
    EXPECT_FALSE(shared().loopOn.load());
}

TEST_F(TransportTest, BeatJumpsUseTheTrackTempoOr120) {
    // At 0.5 s a beat, 4 beats back from 1.0 s would be -1.0 s, clamped to 0; 4 beats forward then
    // gives 2.0 s.
    model->seek(0, 1.0);
    model->extra(Extra::jumpBack, 0, 4);
    EXPECT_EQ(deck().pos, 0); // clamped
    model->extra(Extra::jumpForward, 0, 4);
    EXPECT_DOUBLE_EQ(deck().pos, 2.0);
    // The tempo fader does not change the beat length: one beat forward still adds 0.5 s.
    model->setRaw(ControlID::tempo(0), 1.0); // the played tempo does not matter
    model->extra(Extra::jumpForward, 0, 1);
    EXPECT_DOUBLE_EQ(deck().pos, 2.5);
    // Installing puts the head back at 0; at 90 BPM a beat is 2/3 s, so 3 beats land at 2.0 s.
    model->install(0, makeTrack(10, 44100, 90.0));
    model->extra(Extra::jumpForward, 0, 3);
    EXPECT_DOUBLE_EQ(deck().pos, 2.0);
    // With no tempo a beat is taken at 120 BPM: 2 beats from 0 give 1.0 s.
    model->install(0, makeTrack(10, 44100, std::nullopt));
    model->extra(Extra::jumpForward, 0, 2);
    EXPECT_DOUBLE_EQ(deck().pos, 1.0);
}

// Deck 1 has no track installed, so every transport call must leave its counters and play flag at
// their starting values.
TEST(EmptyDeckTest, OperationsChangeNothingButTheLoopLength) {
    auto model = AppModel::create();
    DeckShared& S = model->deck(1).shared;
    model->seek(1, 3);
    model->togglePlay(1);
    model->cueDown(1);
    model->buttonUp(ControlID::cue(1));
    model->toggleLoop(1);
    model->toggleSync(1);
    model->extra(Extra::jumpForward, 1, 4);
    model->scratchBegin(1);
    model->scratchMove(1, 0.5, 0.01);
    model->scratchEnd(1);
    EXPECT_EQ(S.seekSeq.load(), 0u);
    EXPECT_EQ(S.scratchSeq.load(), 0u);
    EXPECT_FALSE(S.playing.load());
    EXPECT_FALSE(model->deck(1).scratching);
    model->extra(Extra::doubleLoop, 1, 0);
    // Only the loop length responds: the default 4 beats doubled is 8.
    EXPECT_EQ(model->deck(1).loopBeats, 8);
}

} // namespace
} // namespace padloom
