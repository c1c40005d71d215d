// The render gate's callbacks (planar, interleaved, with the headphone mix) never allocate or free.
#include "dsp/RenderGate.h"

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
    mixer.deck(0).headphoneCue.store(true);
    mixer.deck(1).headphoneCue.store(true);
    RenderGate gate(mixer);
    const std::uint32_t holder = gate.newToken();
    const std::uint32_t other = gate.newToken();
    gate.open(holder);
    std::vector<float> left(10000), right(10000), interleaved(20000), phonesL(10000),
        phonesR(10000);
    for (const int frames : {1, 64, 256, 1000, RenderGate::kScratchFrames + 904}) {
        HeapWatch watch;
        EXPECT_TRUE(gate.render(holder, frames, left.data(), right.data()));
        EXPECT_TRUE(gate.renderInterleaved(holder, frames, interleaved.data()));
        EXPECT_FALSE(gate.render(other, frames, left.data(), right.data()));
        EXPECT_FALSE(gate.renderInterleaved(other, frames, interleaved.data()));
        EXPECT_TRUE(gate.renderWithPhones(holder, frames, left.data(), right.data(),
                                          phonesL.data(), phonesR.data()));
        EXPECT_FALSE(gate.renderWithPhones(other, frames, left.data(), right.data(),
                                           phonesL.data(), phonesR.data()));
        EXPECT_EQ(watch.allocations(), 0u) << frames << " frames";
        EXPECT_EQ(watch.frees(), 0u) << frames << " frames";
    }
}

// With a recording armed, every render also hands its frames to the tap, notes decks that
// became audible and, once the ring is full (no writer reads here), counts the lost frames:
// all of it without touching the heap.
TEST(RenderGateRealtimeTest, RecordingCallbacksNeverTouchTheHeap) {
    auto track = test::makeTrack(48000 * 2, 48000, test::sineTone(440, 48000));
    MixerDSP mixer(48000);
    RecordTap tap;
    RenderGate gate(mixer, &tap);
    test::DeckDriver deck(mixer.deck(0));
    deck.load(track.get());
    const std::uint32_t holder = gate.newToken();
    gate.open(holder);
    tap.arm();
    std::vector<float> left(4096), right(4096), interleaved(8192);
    HeapWatch watch;
    deck.play(true);
    std::size_t rendered = 0;
    while (rendered < RecordTap::kCapacityFrames + 8192) {
        EXPECT_TRUE(gate.render(holder, 256, left.data(), right.data()));
        EXPECT_TRUE(gate.renderInterleaved(holder, 1024, interleaved.data()));
        rendered += 256 + 1024;
    }
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(watch.frees(), 0u);
    EXPECT_EQ(tap.framesCaptured(), RecordTap::kCapacityFrames) << "the ring filled up";
    EXPECT_EQ(tap.framesDropped(), rendered - RecordTap::kCapacityFrames);
    RecordTap::Event event;
    ASSERT_TRUE(tap.nextEvent(event));
    EXPECT_EQ(event.kind, RecordTap::Event::Kind::audible);
    EXPECT_EQ(event.deck, 0);
}

} // namespace
} // namespace padloom
