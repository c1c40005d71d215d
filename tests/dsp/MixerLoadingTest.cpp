// A deck playing a track that is still being decoded.
//
// A deck playing a track that is still being decoded: only published frames are heard, the
// decoded end holds the head without ending the track, and a seek past it waits there.
#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"
#include "support/MixerRun.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace padloom {
namespace {

constexpr double kRate = 48000;
constexpr std::int64_t kWhole = 10 * 48000;

// A mixer whose deck 0 holds a reserved buffer of a 10-second sine, of which `published`
// frames are out. Writing ahead of the published count stands in for a decoder.
struct LoadingRig {
    explicit LoadingRig(std::int64_t published)
        : mixer(kRate), buffer(TrackBuffer::reserve(kWhole + 4096, kRate, kWhole)),
          deck(mixer.deck(0)) {
        mixer.master().gain.store(1.0f);
        decodeTo(published);
        deck.load(buffer.get());
    }
    void decodeTo(std::int64_t n) {
        for (std::int64_t i = written; i < n; ++i)
            buffer->left[i] = buffer->right[i] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / kRate));
        written = std::max(written, n);
        buffer->publish(n);
    }
    double pos() { return mixer.deck(0).pos.load(); }
    MixerDSP mixer;
    TrackBufferPtr buffer;
    test::DeckDriver deck;
    std::int64_t written = 0;
};

TEST(MixerLoadingTest, PlayingIntoTheDecodedEndHoldsThereSilentlyWithoutEnding) {
    LoadingRig rig(kRate); // one second out
    rig.deck.play(true);
    const auto heard = test::renderFrames(rig.mixer, static_cast<int>(0.9 * kRate));
    EXPECT_GT(test::rms(heard.left), 0.2);
    test::advance(rig.mixer, static_cast<int>(0.5 * kRate));
    // Held at the last published frame, silent, still playing.
    EXPECT_LE(rig.pos(), 1.0);
    EXPECT_GT(rig.pos(), 0.99);
    const auto held = test::renderFrames(rig.mixer, 4800);
    EXPECT_LT(test::peakOf(held.left), 0.02);
    EXPECT_FALSE(rig.mixer.deck(0).ended.load());
    // More frames arrive: it plays on from where it held.
    rig.decodeTo(3 * static_cast<std::int64_t>(kRate));
    const auto resumed = test::renderFrames(rig.mixer, static_cast<int>(0.5 * kRate));
    EXPECT_GT(test::rms(resumed.left), 0.2);
    EXPECT_GT(rig.pos(), 1.4);
}

TEST(MixerLoadingTest, TheRealEndEndsTheTrackOnceDecodingIsComplete) {
    LoadingRig rig(kWhole - 100);
    rig.deck.seek(9.5);
    rig.deck.play(true);
    test::advance(rig.mixer, static_cast<int>(kRate));
    EXPECT_FALSE(rig.mixer.deck(0).ended.load()); // only the decoded end so far
    rig.decodeTo(kWhole);
    rig.buffer->complete(kWhole);
    test::advance(rig.mixer, 4800);
    EXPECT_TRUE(rig.mixer.deck(0).ended.load());
    EXPECT_DOUBLE_EQ(rig.pos(), static_cast<double>(kWhole - 1) / kRate);
}

TEST(MixerLoadingTest, ASeekPastTheDecodedPartWaitsThereUntilItArrives) {
    LoadingRig rig(2 * static_cast<std::int64_t>(kRate));
    rig.deck.play(true);
    test::advance(rig.mixer, 4800);
    rig.deck.seek(6.0);
    const auto waiting = test::renderFrames(rig.mixer, static_cast<int>(kRate));
    EXPECT_TRUE(rig.deck.seekAcknowledged());
    EXPECT_DOUBLE_EQ(rig.pos(), 6.0); // reported where it waits, not moving
    EXPECT_EQ(test::peakOf(waiting.left), 0.0);
    EXPECT_EQ(rig.mixer.deck(0).rate.load(), 0.0);
    // The decoder gets there: playback starts at the sought place.
    rig.decodeTo(8 * static_cast<std::int64_t>(kRate));
    const auto playing = test::renderFrames(rig.mixer, static_cast<int>(0.5 * kRate));
    EXPECT_GT(test::rms(playing.left), 0.2);
    EXPECT_GT(rig.pos(), 6.4);
    EXPECT_LT(rig.pos(), 6.6);
}

TEST(MixerLoadingTest, AWaitingSeekIsClampedOnceTheTrackTurnsOutShorter) {
    LoadingRig rig(2 * static_cast<std::int64_t>(kRate));
    rig.deck.seek(9.0);
    test::advance(rig.mixer, 4800);
    EXPECT_DOUBLE_EQ(rig.pos(), 9.0);
    // The file ends at 4 s after all (its announced length was too long).
    rig.decodeTo(4 * static_cast<std::int64_t>(kRate));
    rig.buffer->complete(4 * static_cast<std::int64_t>(kRate));
    test::advance(rig.mixer, 64);
    EXPECT_NEAR(rig.pos(), 4.0, 1.0 / kRate);
}

} // namespace
} // namespace padloom
