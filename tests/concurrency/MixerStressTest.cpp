#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <random>
#include <thread>
#include <vector>

namespace padloom {
namespace {

using test::DeckDriver;
using Clock = std::chrono::steady_clock;

// One thread renders without pause while the main thread seeks, swaps tracks, scratches and
// turns knobs through the shared records. Run under ThreadSanitizer this proves the
// handshakes race-free; the checks below prove the play head never leaves the track.
TEST(MixerStressTest, RenderingWhileTheMainThreadDrivesEverything) {
    constexpr double kRate = 48000;
    MixerDSP mixer(kRate);
    std::vector<TrackBufferPtr> library;
    std::int64_t longest = 0;
    for (int i = 0; i < 4; ++i) {
        const double rate = i % 2 ? 44100 : 48000;
        const auto frames = static_cast<std::int64_t>((0.5 + i * 0.4) * rate);
        library.push_back(test::makeTrack(frames, rate, test::sineTone(110.0 * (i + 1), rate)));
        longest = std::max(longest, frames);
    }

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> renders{0};
    std::atomic<int> headOutside{0}, badSample{0};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        while (!stop.load(std::memory_order_relaxed)) {
            mixer.render(256, l.data(), r.data());
            for (int d = 0; d < 2; ++d) {
                const double p = mixer.deckRT(d).pos;
                if (!(p >= 0 && p <= static_cast<double>(longest - 1))) headOutside.fetch_add(1);
            }
            for (int i = 0; i < 256; ++i)
                if (!(std::abs(l[i]) <= 1.0f && std::abs(r[i]) <= 1.0f)) badSample.fetch_add(1);
            renders.fetch_add(1, std::memory_order_release);
        }
    });

    // Replaced buffers are kept until the audio thread has finished two more render calls,
    // so no chunk can still be reading them.
    struct Retired {
        TrackBufferPtr buffer;
        std::uint64_t after;
    };
    std::deque<Retired> graveyard;
    TrackBufferPtr onDeck[2];
    DeckDriver decks[2] = {DeckDriver(mixer.deck(0)), DeckDriver(mixer.deck(1))};
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int checkedSeeks = 0, seekMismatches = 0, swaps = 0;

    const auto swap = [&](int d, TrackBufferPtr next) {
        if (onDeck[d]) graveyard.push_back({onDeck[d], renders.load(std::memory_order_acquire) + 2});
        onDeck[d] = std::move(next);
        decks[d].load(onDeck[d].get());
        ++swaps;
    };
    const auto duration = [&](int d) {
        return static_cast<double>(onDeck[d]->frames()) / onDeck[d]->sampleRate;
    };

    swap(0, library[0]);
    swap(1, library[1]);
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < end) {
        const int d = static_cast<int>(rng() % 2);
        DeckDriver& deck = decks[d];
        DeckShared& s = mixer.deck(d);
        switch (rng() % 9) {
        case 0: swap(d, library[rng() % library.size()]); break;
        case 1: deck.seek(unit(rng) * duration(d) * 1.2); break;
        case 2: deck.play(!s.playing.load()); break;
        case 3: deck.scratchStart(); break;
        case 4: deck.scratchMove((unit(rng) - 0.5) * 0.2, (unit(rng) - 0.5) * 8); break;
        case 5: deck.scratchRelease(); break;
        case 6:
            s.eqLow.store(static_cast<float>(unit(rng)));
            s.eqMid.store(static_cast<float>(unit(rng)));
            s.eqHigh.store(static_cast<float>(unit(rng)));
            s.filter.store(static_cast<float>(unit(rng) * 2 - 1));
            s.fader.store(static_cast<float>(unit(rng)));
            s.tempo.store(0.5 + unit(rng));
            mixer.master().crossfader.store(static_cast<float>(unit(rng)));
            s.peak.store(0);
            s.ended.store(false);
            break;
        case 7: deck.loop(unit(rng) * duration(d), unit(rng) * duration(d), rng() % 2); break;
        case 8: {
            // The main thread's seek handshake: once acknowledged, the reported position is
            // the target (the deck is stopped and not held, so it cannot move on).
            deck.scratchRelease();
            deck.play(false);
            const double target = unit(rng) * duration(d);
            deck.seek(target);
            const auto deadline = Clock::now() + std::chrono::seconds(30); // a guard only
            while (!deck.seekAcknowledged() && Clock::now() < deadline) std::this_thread::yield();
            ++checkedSeeks;
            if (!deck.seekAcknowledged() || std::abs(s.pos.load() - target) > 1e-9) {
                ++seekMismatches;
                break;
            }
            // And it stays there: a seek taken on the track a swap just replaced would be
            // undone by the swap on a later chunk.
            const std::uint64_t later = renders.load(std::memory_order_acquire) + 2;
            while (renders.load(std::memory_order_acquire) < later && Clock::now() < deadline)
                std::this_thread::yield();
            if (renders.load(std::memory_order_acquire) < later ||
                std::abs(s.pos.load() - target) > 1e-9)
                ++seekMismatches;
            break;
        }
        }
        while (!graveyard.empty() &&
               renders.load(std::memory_order_acquire) >= graveyard.front().after) {
            graveyard.pop_front();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    stop.store(true);
    audio.join();

    EXPECT_GT(renders.load(), 100u);
    EXPECT_GT(swaps, 20);
    EXPECT_GT(checkedSeeks, 20);
    EXPECT_EQ(seekMismatches, 0);
    EXPECT_EQ(headOutside.load(), 0);
    EXPECT_EQ(badSample.load(), 0);
}

} // namespace
} // namespace padloom
