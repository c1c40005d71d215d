#include "audio/RenderGate.h"

#include "HeapWatch.h"
#include "support/DeckDriver.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <vector>

namespace padloom {
namespace {

using test::HeapWatch;

// The gate runs inside every stream's callback: handing out the mixer, writing silence for a
// stream that does not hold it, and interleaving must stay off the heap like the mixer itself.
TEST(RenderGateRealtimeTest, CallbacksNeverTouchTheHeap) {
    auto track = test::makeTrack(48000 * 2, 48000, test::sineTone(440, 48000));
    MixerDSP mixer(48000);
    test::DeckDriver deck(mixer.deck(0));
    deck.load(track.get());
    deck.play(true);
    RenderGate gate(mixer);
    const std::uint32_t holder = gate.newToken();
    const std::uint32_t other = gate.newToken();
    gate.open(holder);
    std::vector<float> left(10000), right(10000), interleaved(20000);
    for (const int frames : {1, 64, 256, 1000, RenderGate::kScratchFrames + 904}) {
        HeapWatch watch;
        EXPECT_TRUE(gate.render(holder, frames, left.data(), right.data()));
        EXPECT_TRUE(gate.renderInterleaved(holder, frames, interleaved.data()));
        EXPECT_FALSE(gate.render(other, frames, left.data(), right.data()));
        EXPECT_FALSE(gate.renderInterleaved(other, frames, interleaved.data()));
        EXPECT_EQ(watch.allocations(), 0u) << frames << " frames";
        EXPECT_EQ(watch.frees(), 0u) << frames << " frames";
    }
}

} // namespace
} // namespace padloom
