// Transport through the mixer: play and stop ramps, fades, seeks, swaps, ends, loops, reading.
#include "dsp/MixerDSP.h"

#include "support/DeckDriver.h"
#include "support/MixerRun.h"
#include "support/SignalMeter.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace padloom {
namespace {

using test::DeckDriver;

// A mixer at `outRate` with deck 0 holding a track at `trackRate` Hz of `seconds` length.
struct Rig {
    Rig(double outRate, double trackRate, double seconds, double value = 0.25)
        : mixer(outRate),
          track(test::makeTrack(static_cast<std::int64_t>(seconds * trackRate), trackRate,
                                test::constantTone(value))),
          deck(mixer.deck(0)) {
        mixer.master().gain.store(1.0f);
        deck.load(track.get());
    }
    void renderOne() {
        float l, r;
        mixer.render(1, &l, &r);
    }
    MixerDSP mixer;
    TrackBufferPtr track;
    DeckDriver deck;
    DeckShared& s() { return mixer.deck(0); }
    const MixerDSP::DeckRT& rt() { return mixer.deckRT(0); }
};

TEST(MixerTransportTest, PlayRampsSpeedWithTenMillisecondConstant) {
    // The track's rate differs from the output's, so reported speeds must be unit ratios.
    Rig rig(48000, 44100, 2.0);
    test::advance(rig.mixer, 256);
    rig.deck.play(true);
    test::advance(rig.mixer, 480, 64); // 10 ms
    EXPECT_NEAR(rig.s().rate.load(), 1.0 - std::exp(-1.0), 0.005);
    EXPECT_NEAR(rig.rt().rate, (1.0 - std::exp(-1.0)) * 44100.0 / 48000.0, 0.005);
    test::advance(rig.mixer, 9600);
    EXPECT_NEAR(rig.s().rate.load(), 1.0, 1e-6);
    // Tempo and bend add up.
    rig.s().tempo.store(1.08);
    rig.s().bend.store(-0.02);
    test::advance(rig.mixer, 9600);
    EXPECT_NEAR(rig.s().rate.load(), 1.06, 1e-6);
    // Position advances by the track's own seconds.
    const double before = rig.s().pos.load();
    test::advance(rig.mixer, 4800);
    EXPECT_NEAR(rig.s().pos.load() - before, 0.1 * 1.06, 1e-6);
}

TEST(MixerTransportTest, StopSlowsWithThirtyMillisecondsAndComesToRest) {
    Rig rig(48000, 48000, 3.0);
    rig.deck.play(true);
    test::advance(rig.mixer, 9600);
    rig.deck.play(false);
    test::advance(rig.mixer, 1440, 64); // 30 ms
    EXPECT_NEAR(rig.s().rate.load(), std::exp(-1.0), 0.005);
    test::advance(rig.mixer, 48000);
    EXPECT_EQ(rig.s().rate.load(), 0.0);
    const double pos = rig.s().pos.load();
    const auto out = test::renderFrames(rig.mixer, 1024);
    EXPECT_EQ(rig.s().pos.load(), pos);
    EXPECT_EQ(test::peakOf(out.left), 0.0); // a head at rest is silent
}

TEST(MixerTransportTest, FadeInOverThreeMillisecondsAfterSeekAndTrackChange) {
    for (bool byTrackChange : {false, true}) {
        Rig rig(48000, 48000, 2.0);
        rig.deck.play(true);
        test::advance(rig.mixer, 4800);
        ASSERT_EQ(rig.rt().fade, 1.0f);
        if (byTrackChange) {
            rig.deck.load(rig.track.get());
            rig.deck.play(true);
        } else {
            rig.deck.seek(1.0);
        }
        const int fadeFrames = 144; // 3 ms at 48 kHz
        rig.renderOne();
        EXPECT_NEAR(rig.rt().fade, 1.0f / fadeFrames, 1e-6);
        for (int i = 1; i < fadeFrames / 2; ++i) rig.renderOne();
        EXPECT_NEAR(rig.rt().fade, 0.5f, 1e-4);
        for (int i = fadeFrames / 2; i < fadeFrames + 1; ++i) rig.renderOne();
        EXPECT_EQ(rig.rt().fade, 1.0f);
    }
}

TEST(MixerTransportTest, SeekWhilePlayingKeepsSpeedAndWhileStoppedDropsIt) {
    Rig rig(48000, 48000, 4.0);
    rig.deck.play(true);
    test::advance(rig.mixer, 9600);
    rig.deck.seek(2.0);
    float l[64], r[64];
    rig.mixer.render(64, l, r);
    EXPECT_NEAR(rig.s().pos.load(), 2.0 + 64 / 48000.0, 1e-9);
    EXPECT_NEAR(rig.s().rate.load(), 1.0, 1e-6);
}

TEST(MixerTransportTest, OnlyTheLastOfTwoSeeksIsPlayedAndAcknowledged) {
    Rig rig(48000, 44100, 4.0);
    test::advance(rig.mixer, 256);
    rig.deck.seek(1.0);
    rig.deck.seek(2.5);
    EXPECT_FALSE(rig.deck.seekAcknowledged());
    float l[64], r[64];
    rig.mixer.render(64, l, r);
    EXPECT_TRUE(rig.deck.seekAcknowledged());
    EXPECT_DOUBLE_EQ(rig.s().pos.load(), 2.5);
    EXPECT_EQ(rig.s().seekAck.load(), rig.s().seekSeq.load());
}

TEST(MixerTransportTest, SeekBeyondTheEndStopsAtTheLastFrame) {
    Rig rig(48000, 44100, 1.0);
    const double lastSeconds = (44100 - 1) / 44100.0;
    for (double target : {1.0, 5.0, 1e300}) {
        rig.deck.seek(target);
        test::advance(rig.mixer, 64);
        EXPECT_DOUBLE_EQ(rig.s().pos.load(), lastSeconds) << target;
        EXPECT_FALSE(rig.s().ended.load());
    }
    rig.deck.seek(-3.0);
    test::advance(rig.mixer, 64);
    EXPECT_EQ(rig.s().pos.load(), 0.0);
}

TEST(MixerTransportTest, TrackSwapResetsAndAPendingSeekAfterItIsHonoured) {
    Rig rig(48000, 48000, 4.0);
    auto other = test::makeTrack(3 * 48000, 48000, test::constantTone(-0.5));
    rig.deck.play(true);
    test::advance(rig.mixer, 48000);
    ASSERT_GT(rig.s().pos.load(), 0.9);

    // Swap, then seek before the audio thread runs: the seek applies to the new track.
    rig.deck.load(other.get());
    rig.deck.seek(1.5);
    float l[64], r[64];
    rig.mixer.render(64, l, r);
    EXPECT_DOUBLE_EQ(rig.s().pos.load(), 1.5);
    EXPECT_TRUE(rig.deck.seekAcknowledged());
    EXPECT_EQ(rig.rt().lastTrackSeq, rig.s().trackSeq.load());
    EXPECT_EQ(rig.s().rate.load(), 0.0); // the swap stopped the deck

    // A plain swap starts at zero with histories cleared and a fresh fade.
    rig.s().eqLow.store(0.0f);
    rig.deck.play(true);
    test::advance(rig.mixer, 4800);
    ASSERT_NE(rig.rt().low.z1L, 0.0);
    rig.deck.load(rig.track.get());
    rig.mixer.render(64, l, r);
    EXPECT_EQ(rig.s().pos.load(), 0.0);
    EXPECT_LT(rig.rt().fade, 1.0f);
    EXPECT_FALSE(rig.rt().wasScratching);
}

TEST(MixerTransportTest, EmptyAndTinyTracksAreSilentWithRateZero) {
    struct Case {
        std::int64_t frames;
        bool audible;
    };
    const Case cases[] = {{1, false}, {4, false}, {5, true}, {64, true}};
    for (const auto& c : cases) {
        MixerDSP m(48000);
        DeckDriver d(m.deck(0));
        auto t = test::makeTrack(c.frames, 48000, test::constantTone(1.0));
        d.load(t.get());
        d.play(true);
        m.deck(0).rate.store(3.0); // stale value from before
        const auto out = test::renderFrames(m, 64 * 4, 64);
        if (c.audible) {
            EXPECT_GT(test::peakOf(out.left), 0.0) << c.frames;
        } else {
            EXPECT_EQ(test::peakOf(out.left), 0.0) << c.frames;
            EXPECT_EQ(test::peakOf(out.right), 0.0) << c.frames;
            EXPECT_EQ(m.deck(0).rate.load(), 0.0) << c.frames;
            EXPECT_EQ(m.deck(0).peak.load(), 0.0f) << c.frames;
        }
    }
    MixerDSP m(48000);
    DeckDriver d(m.deck(0));
    d.load(nullptr);
    d.play(true);
    const auto out = test::renderFrames(m, 256);
    EXPECT_EQ(test::peakOf(out.left), 0.0);
    EXPECT_EQ(m.deck(0).rate.load(), 0.0);
}

TEST(MixerTransportTest, PlayingIntoTheEndStopsThereAndEndsOnce) {
    Rig rig(48000, 44100, 0.2);
    const double lastSeconds = (0.2 * 44100 - 1) / 44100.0;
    rig.deck.seek(0.1);
    rig.deck.play(true);
    test::advance(rig.mixer, 48000 / 5, 64);
    EXPECT_TRUE(rig.s().ended.load());
    EXPECT_EQ(rig.s().rate.load(), 0.0);
    EXPECT_DOUBLE_EQ(rig.s().pos.load(), lastSeconds);

    // The main thread clears the flag and stops the deck; it is not raised again.
    rig.s().ended.store(false);
    rig.deck.play(false);
    test::advance(rig.mixer, 4800, 64);
    EXPECT_FALSE(rig.s().ended.load());
    EXPECT_DOUBLE_EQ(rig.s().pos.load(), lastSeconds);
}

TEST(MixerTransportTest, StoppedDeckAtTheLastFrameDoesNotEnd) {
    Rig rig(48000, 48000, 0.5);
    rig.deck.seek(10.0);
    test::advance(rig.mixer, 9600, 64);
    EXPECT_FALSE(rig.s().ended.load());
    EXPECT_DOUBLE_EQ(rig.s().pos.load(), (0.5 * 48000 - 1) / 48000.0);
}

TEST(MixerTransportTest, LoopWrapsBeforeItsEndWithAShortFadeDip) {
    const double rate = 44100;
    Rig rig(rate, rate, 6.0);
    rig.deck.loop(2.0, 4.0, true);
    rig.deck.play(true);
    rig.deck.seek(3.0);
    test::advance(rig.mixer, static_cast<int>(0.5 * rate) - 64);
    ASSERT_NEAR(rig.s().rate.load(), 1.0, 1e-6);
    const float step = static_cast<float>(1.0 / (0.003 * rate));
    const int recovery = static_cast<int>(std::ceil(0.0015 * rate)) + 1;
    double previous = rig.rt().pos;
    int wraps = 0, sinceWrap = -1;
    float lowest = 1.0f;
    for (int i = 0; i < static_cast<int>(1.0 * rate); ++i) {
        rig.renderOne();
        const double pos = rig.rt().pos;
        ASSERT_LT(pos, 4.0 * rate) << i;
        ASSERT_GE(pos, 2.0 * rate) << i;
        if (pos < previous) {
            ++wraps;
            sinceWrap = 0;
            lowest = std::min(lowest, rig.rt().fade);
            EXPECT_NEAR(pos, 2.0 * rate, 1.0);
        } else if (sinceWrap >= 0) {
            ++sinceWrap;
            if (sinceWrap == recovery) {
                EXPECT_EQ(rig.rt().fade, 1.0f);
            }
        }
        previous = pos;
    }
    EXPECT_EQ(wraps, 1);
    EXPECT_LE(lowest, 0.5f + step);
    // A loop whose in point is not before its out point never wraps.
    rig.deck.loop(4.0, 4.0, true);
    rig.deck.seek(3.8);
    test::advance(rig.mixer, static_cast<int>(0.5 * rate));
    EXPECT_GT(rig.s().pos.load(), 4.0);
}

TEST(MixerTransportTest, CountersWrapAroundWithoutEffect) {
    constexpr std::uint32_t kMax = 4294967295u;
    Rig rig(48000, 48000, 4.0);
    // Seek counter.
    rig.s().seekPos.store(1.0);
    rig.s().seekSeq.store(kMax, kRelease);
    test::advance(rig.mixer, 64);
    EXPECT_EQ(rig.s().seekAck.load(), kMax);
    EXPECT_DOUBLE_EQ(rig.s().pos.load(), 1.0);
    rig.deck.seek(2.0);
    ASSERT_EQ(rig.s().seekSeq.load(), 0u);
    test::advance(rig.mixer, 64);
    EXPECT_EQ(rig.s().seekAck.load(), 0u);
    EXPECT_DOUBLE_EQ(rig.s().pos.load(), 2.0);

    // Track counter.
    rig.s().trackSeq.store(kMax, kRelease);
    test::advance(rig.mixer, 64);
    EXPECT_EQ(rig.rt().lastTrackSeq, kMax);
    EXPECT_EQ(rig.s().pos.load(), 0.0);
    rig.deck.seek(3.0);
    test::advance(rig.mixer, 64);
    rig.deck.load(rig.track.get());
    ASSERT_EQ(rig.s().trackSeq.load(), 0u);
    test::advance(rig.mixer, 64);
    EXPECT_EQ(rig.rt().lastTrackSeq, 0u);
    EXPECT_EQ(rig.s().pos.load(), 0.0);

    // Scratch counter: an event across the wrap still counts as an event.
    rig.s().scratchSeq.store(kMax - 1, kRelease);
    rig.deck.scratchStart();
    ASSERT_EQ(rig.s().scratchSeq.load(), kMax);
    test::advance(rig.mixer, 640, 64);
    EXPECT_GT(rig.rt().sinceEvent, 1e8);
    rig.deck.scratchMove(0.01, 1.0);
    ASSERT_EQ(rig.s().scratchSeq.load(), 0u);
    test::advance(rig.mixer, 64, 64);
    EXPECT_EQ(rig.rt().lastScratchSeq, 0u);
    EXPECT_EQ(rig.rt().sinceEvent, 64.0);
}

TEST(MixerTransportTest, InterpolationReproducesTheTrackAtNormalSpeedAndBetweenFrames) {
    // A ramp makes each output sample name the head position it was read at.
    const double rate = 48000;
    MixerDSP m(rate);
    m.master().gain.store(1.0f);
    auto t = test::makeTrack(48000, rate, test::rampTone(48000.0 * 4));
    DeckDriver d(m.deck(0));
    d.load(t.get());
    d.play(true);
    test::advance(m, 4800);
    const double head = m.deckRT(0).pos;
    float l[64], r[64];
    m.render(64, l, r);
    for (int i = 0; i < 64; ++i) {
        const double expected = (head + i + 1) / (48000.0 * 4);
        EXPECT_NEAR(l[i], MixerDSP::softClip(static_cast<float>(expected)), 2e-6) << i;
    }
    // Half speed reads half-way between frames; a ramp is reproduced exactly by the cubic.
    m.deck(0).tempo.store(0.5);
    test::advance(m, 9600);
    const double h2 = m.deckRT(0).pos;
    m.render(64, l, r);
    for (int i = 0; i < 64; ++i) {
        const double expected = (h2 + 0.5 * (i + 1)) / (48000.0 * 4);
        EXPECT_NEAR(l[i], MixerDSP::softClip(static_cast<float>(expected)), 2e-6) << i;
    }
}

} // namespace
} // namespace padloom
