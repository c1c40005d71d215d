#include "dsp/RenderGate.h"

#include "support/DeckDriver.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace padloom {
namespace {

// Two streams' callbacks call for the one mixer as fast as they can while the main thread
// hands it from one to the other, as the engine does when a server goes and comes back. If
// both ever rendered at once the mixer's state would be written from two threads (the thread
// sanitizer reports it) and a retired stream could still be heard.
TEST(RenderGateStressTest, OnlyTheHolderEverRendersAndARetiredStreamStaysSilent) {
    auto track = test::makeTrack(48000 * 4, 48000, test::sineTone(440, 48000));
    MixerDSP mixer(48000);
    test::DeckDriver deck(mixer.deck(0));
    deck.load(track.get());
    deck.play(true);
    RenderGate gate(mixer);

    std::atomic<std::uint32_t> tokens[2] = {{gate.newToken()}, {gate.newToken()}};
    std::atomic<bool> stop{false};
    std::atomic<int> overlaps{0};
    std::atomic<std::uint64_t> rendered[2] = {{0}, {0}};
    const auto callback = [&](int stream) {
        float left[256], right[256];
        while (!stop.load(std::memory_order_relaxed)) {
            const std::uint32_t token = tokens[stream].load(std::memory_order_relaxed);
            if (gate.render(token, 256, left, right)) rendered[stream].fetch_add(1, std::memory_order_relaxed);
            else
                for (float v : left) if (v != 0.0f) overlaps.fetch_add(1); // silence when not held
        }
    };
    std::thread a(callback, 0), b(callback, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int handovers = 0;
    while (std::chrono::steady_clock::now() < until) {
        const int next = handovers % 2;
        gate.close();
        // Once closed, nothing renders, whatever the callbacks do: the mixer's private state
        // stands still, and reading it here is no race (the sanitizer would say otherwise).
        const double before = mixer.deckRT(0).pos;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        EXPECT_EQ(mixer.deckRT(0).pos, before);
        tokens[next].store(gate.newToken()); // a stream that reconnects comes with a new token
        gate.open(tokens[next].load());
        EXPECT_EQ(gate.holder(), tokens[next].load());
        ++handovers;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(rendered[0].load(), 0u);
    EXPECT_GT(rendered[1].load(), 0u);
    EXPECT_GT(handovers, 10);
}

} // namespace
} // namespace padloom
