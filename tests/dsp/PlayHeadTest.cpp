// The play-head stage: steady chunks are handed to the reader only where the head's path is safe.
#include "dsp/PlayHead.h"

#include <gtest/gtest.h>

#include <string>

namespace padloom {
namespace {

constexpr double kRate = 48000;
constexpr int kChunk = 64;

struct SteadyCase {
    std::string name;
    double startS;      // where the head is when the chunk starts, seconds
    bool loopOn;
    bool steadyAllowed;
    bool steady;        // the chunk comes out steady
};

class PlayHeadSteadyTest : public testing::TestWithParam<SteadyCase> {};

// A playing head brought to its fixed-point speed, then one chunk with and one without leave to
// go steady: the frames and the head they end on are the same either way, and the chunk is
// steady exactly where it may be (allowed, no loop to watch, well inside the track).
TEST_P(PlayHeadSteadyTest, SteadyChunksWalkTheSameHeads) {
    const SteadyCase& c = GetParam();
    const PlayHead stage(kRate);
    const TrackSpan track{10 * kRate - 1, kRate, 1.0, false};
    DeckSnapshot deck;
    deck.playing = true;
    deck.tempo = 1.03;
    deck.trim = 1.0f;
    deck.loopOn = c.loopOn;
    deck.loopIn = 1.0;
    deck.loopOut = 9.5;
    HeadState head;
    double pos[kChunk];
    float gain[kChunk];
    HeadPath path{pos, gain};
    for (int i = 0; i < 800; ++i) { // 1 s: the speed reaches its fixed point
        stage.advance(head, deck, track, kChunk, false, path);
        head.pos = 2 * kRate;
    }
    head.pos = c.startS * kRate;

    HeadState framed = head;
    double framedPos[kChunk];
    float framedGain[kChunk];
    HeadPath reference{framedPos, framedGain};
    stage.advance(framed, deck, track, kChunk, false, reference);
    ASSERT_FALSE(reference.steady);

    stage.advance(head, deck, track, kChunk, c.steadyAllowed, path);
    ASSERT_EQ(path.steady, c.steady);
    if (path.steady) {
        // The reader walks the head: the same additions, the same gain.
        double p = path.steadyFrom;
        for (int i = 0; i < kChunk; ++i) {
            p += path.steadyStep;
            ASSERT_EQ(p, framedPos[i]) << i;
            ASSERT_EQ(path.steadyGain, framedGain[i]) << i;
        }
        EXPECT_EQ(head.pos, path.steadyFrom) << "the head waits for the reader";
        EXPECT_EQ(p, framed.pos);
    } else {
        for (int i = 0; i < kChunk; ++i) ASSERT_EQ(pos[i], framedPos[i]) << i;
        EXPECT_EQ(head.pos, framed.pos);
    }
    EXPECT_EQ(head.rate, framed.rate);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, PlayHeadSteadyTest,
    testing::Values(SteadyCase{"mid_track", 5.0, false, true, true},
                    SteadyCase{"not_allowed", 5.0, false, false, false},
                    SteadyCase{"loop_to_watch", 5.0, true, true, false},
                    SteadyCase{"at_the_end", 10.0 - 30.0 / kRate, false, true, false}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace padloom
