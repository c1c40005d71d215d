// The headphone path runs in two audio callbacks: the master's renders the headphone mix in
// the same pass and routes it (split, the JACK ports, or the ring), and a second stream reads
// the ring through the rate converter. Neither may touch the heap.
#include "output/CueFollower.h"
#include "output/HeadphoneRoute.h"

#include "HeapWatch.h"
#include "support/DeckDriver.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <vector>

namespace padloom {
namespace {

using test::HeapWatch;

TEST(HeadphoneRealtimeTest, RoutingAndReadingTheHeadphonesNeverTouchTheHeap) {
    auto track = test::makeTrack(48000 * 4, 48000, test::sineTone(660, 48000));
    MixerDSP mixer(48000);
    test::DeckDriver deck(mixer.deck(1));
    deck.load(track.get());
    deck.play(true);
    mixer.deck(1).headphoneCue.store(true);
    RenderGate gate(mixer);
    const std::uint32_t token = gate.newToken();
    gate.open(token);
    HeadphoneRoute route;
    RouteRenderer renderer(&route);
    CueFollower follower(route.ring(), 48000); // made on the main thread, as the engine does
    ASSERT_TRUE(follower.ok());
    std::vector<float> interleaved(2 * 4096), left(4096), right(4096), cueL(4096), cueR(4096), phones(2 * 4096);
    double now = 0;
    HeapWatch watch;
    for (const HeadphoneMode mode : {HeadphoneMode::none, HeadphoneMode::split, HeadphoneMode::cuePorts, HeadphoneMode::ring}) {
        route.setMode(mode);
        for (const int frames : {64, 256, 1000, 4096}) {
            EXPECT_TRUE(renderer.interleaved(gate, token, frames, interleaved.data()));
            EXPECT_TRUE(renderer.planar(gate, token, frames, left.data(), right.data(), cueL.data(), cueR.data()));
            EXPECT_TRUE(renderer.planar(gate, token, frames, left.data(), right.data()));
            now += 3.0 * frames / 48000;
            follower.pull(phones.data(), frames, now);
        }
    }
    // A long stretch of the second stream reading, dry and refilled, at an adjusted speed.
    route.setMode(HeadphoneMode::ring);
    for (int i = 0; i < 400; ++i) {
        renderer.interleaved(gate, token, 256, interleaved.data());
        now += 256.0 / 48000;
        follower.pull(phones.data(), i % 50 == 0 ? 1024 : 256, now);
    }
    EXPECT_EQ(watch.allocations(), 0u);
    EXPECT_EQ(watch.frees(), 0u);
    EXPECT_GT(follower.underruns(), 0u) << "the test ran the ring dry, as it means to";
    float loudest = 0;
    for (float x : phones) loudest = std::max(loudest, std::abs(x));
    EXPECT_GT(loudest, 0.3f) << "the headphones played the cued deck";
}

} // namespace
} // namespace padloom
