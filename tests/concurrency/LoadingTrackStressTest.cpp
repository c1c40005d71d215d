// The audio thread playing a track that is still being decoded reads only frames that are published.
#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace padloom {
namespace {

// A slow stand-in decoder writes a track in small steps just ahead of what it publishes,
// while the audio thread renders without pause (far faster than real time, so it keeps
// running into the decoded end) and the main thread plays and seeks, also past the decoded
// part. Under ThreadSanitizer any read of a frame the decoder had not published yet is a
// race with its write; the checks prove the head waits and then plays to the real end.
TEST(LoadingTrackStressTest, TheAudioThreadReadsOnlyPublishedFrames) {
    constexpr double kRate = 48000;
    constexpr std::int64_t kFrames = 6 * 48000;
    constexpr std::int64_t kStep = 240;
    MixerDSP mixer(kRate);
    const auto buffer = TrackBuffer::reserve(kFrames + 4096, kRate, kFrames);
    test::DeckDriver deck(mixer.deck(0));

    const auto write = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t i = from; i < to; ++i)
            buffer->left[i] = buffer->right[i] = 0.25f + 0.5f * static_cast<float>(i % 97) / 97.0f;
    };
    write(0, kStep * 4);
    buffer->publish(kStep * 4 - TrackBuffer::kGuardFrames);
    deck.load(buffer.get());
    deck.play(true);

    std::atomic<bool> stop{false};
    std::atomic<int> badSample{0};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        while (!stop.load(std::memory_order_relaxed)) {
            mixer.render(256, l.data(), r.data());
            for (int i = 0; i < 256; ++i)
                if (!(std::abs(l[i]) <= 1.0f && std::abs(r[i]) <= 1.0f)) badSample.fetch_add(1);
        }
    });
    std::thread decoder([&] {
        for (std::int64_t at = kStep * 4; at < kFrames; at += kStep) {
            const std::int64_t to = std::min(at + kStep, kFrames);
            write(at, to);
            // The interpolator reads two frames past the published end: keep a lag.
            buffer->publish(to - TrackBuffer::kGuardFrames);
            std::this_thread::yield();
        }
        buffer->complete(kFrames);
    });

    // Seeks behind, at and far past the decoded part while it grows.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0.0, 6.5);
    while (buffer->loading()) {
        deck.seek(anywhere(random));
        for (int i = 0; i < 200 && buffer->loading(); ++i) std::this_thread::yield();
    }
    decoder.join();
    // Decoding is done: from near the end the deck plays out and ends. (Stopped while the
    // seek is taken, so an end reached before it cannot count.)
    deck.play(false);
    deck.seek(5.9);
    while (!deck.seekAcknowledged()) std::this_thread::yield();
    mixer.deck(0).ended.store(false, kRelaxed);
    deck.play(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60); // a guard only
    while (!mixer.deck(0).ended.load(kRelaxed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(mixer.deck(0).ended.load(kRelaxed));
    stop.store(true);
    audio.join();
    EXPECT_EQ(badSample.load(), 0);
    EXPECT_NEAR(mixer.deck(0).pos.load(), static_cast<double>(kFrames - 1) / kRate, 1e-9);
}

} // namespace
} // namespace padloom
