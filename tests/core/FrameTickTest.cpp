#include "core/AppModel.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace padloom {
namespace {

using test::makeTrack;

TEST(FrameTickTest, FrameIntervalIsLimited) {
    // The nudge decay shows the interval the tick used: bend × exp(−dt / 0.07).
    struct Case {
        double first, second, dt;
    };
    const Case cases[] = {{1000, 1000.5, 0.1}, {1000, 1000, 0.001}, {1000, 1000.02, 0.02}};
    for (const auto& c : cases) {
        auto model = AppModel::create();
        model->frame({1440, 900}, c.first);
        model->deck(0).bending = true;
        model->deck(0).lastBendTime = 0;
        model->deck(0).shared.bend.store(0.2);
        model->frame({1440, 900}, c.second);
        EXPECT_NEAR(model->deck(0).shared.bend.load(), 0.2 * std::exp(-c.dt / 0.07), 1e-12);
    }
    auto first = AppModel::create();
    first->deck(1).bending = true;
    first->deck(1).shared.bend.store(0.2);
    first->frame({1440, 900}, 5000); // first tick: 1/60 s
    EXPECT_NEAR(first->deck(1).shared.bend.load(), 0.2 * std::exp(-(1.0 / 60) / 0.07), 1e-12);
    EXPECT_EQ(first->time, 5000);
}

TEST(FrameTickTest, NudgeHoldsWhileMovesArriveThenDecaysAndSnapsToZero) {
    auto model = AppModel::create();
    model->install(0, makeTrack(10));
    double t = 100;
    model->frame({1440, 900}, t);
    for (int i = 0; i < 5; ++i) {
        model->bend(0, 0.05, 1.0 / 60);
        const double before = model->deck(0).shared.bend.load();
        t += 1.0 / 60;
        model->frame({1440, 900}, t);
        EXPECT_EQ(model->deck(0).shared.bend.load(), before); // within 0.05 s of the last move
    }
    int frames = 0;
    while (model->deck(0).bending && frames < 200) {
        t += 1.0 / 60;
        model->frame({1440, 900}, t);
        ++frames;
    }
    EXPECT_FALSE(model->deck(0).bending);
    EXPECT_EQ(model->deck(0).shared.bend.load(), 0.0);
    EXPECT_GT(frames, 3);
}

TEST(FrameTickTest, EndedDeckStopsOnlyWhenItWasPlaying) {
    auto model = AppModel::create();
    model->install(0, makeTrack(10));
    model->install(1, makeTrack(10));
    model->togglePlay(0);
    model->deck(0).shared.ended.store(true);
    model->deck(1).shared.ended.store(true);
    model->frame({1440, 900}, 10);
    EXPECT_FALSE(model->deck(0).playing);
    EXPECT_FALSE(model->deck(0).shared.playing.load());
    EXPECT_FALSE(model->deck(0).shared.ended.load());
    EXPECT_FALSE(model->deck(1).playing);
    EXPECT_FALSE(model->deck(1).shared.ended.load());
}

TEST(FrameTickTest, PositionWaitsForTheSeekAcknowledgement) {
    auto model = AppModel::create();
    model->install(0, makeTrack(10));
    DeckShared& S = model->deck(0).shared;
    S.pos.store(1.0);
    S.seekAck.store(S.seekSeq.load());
    model->frame({1440, 900}, 1);
    EXPECT_EQ(model->deck(0).pos, 1.0);
    model->seek(0, 7.5);
    S.pos.store(1.1); // the audio thread has not taken the seek yet
    model->frame({1440, 900}, 1.1);
    EXPECT_EQ(model->deck(0).pos, 7.5);
    S.seekAck.store(S.seekSeq.load());
    S.pos.store(7.52);
    S.rate.store(1.0);
    model->frame({1440, 900}, 1.2);
    EXPECT_EQ(model->deck(0).pos, 7.52);
    EXPECT_EQ(model->deck(0).rate, 1.0);
}

TEST(FrameTickTest, MetersHoldPeaksAndFallWithTheirTimeConstant) {
    auto model = AppModel::create();
    model->frame({1440, 900}, 1);
    model->deck(0).shared.peak.store(0.8f);
    model->mixer().master().peakL.store(0.6f);
    model->frame({1440, 900}, 1.05);
    EXPECT_EQ(model->deck(0).level, 0.8f);
    EXPECT_EQ(model->masterL, 0.6f);
    EXPECT_EQ(model->deck(0).shared.peak.load(), 0.0f);
    EXPECT_EQ(model->mixer().master().peakL.load(), 0.0f);
    model->frame({1440, 900}, 1.1);
    EXPECT_FLOAT_EQ(model->deck(0).level, 0.8f * std::exp(-0.05f / 0.28f));
    EXPECT_FLOAT_EQ(model->masterL, 0.6f * std::exp(-0.05f / 0.28f));
}

TEST(FrameTickTest, ReplacedBuffersAreReleasedAfterThreeSeconds) {
    auto model = AppModel::create();
    model->frame({1440, 900}, 100);
    model->install(0, makeTrack(1));
    std::weak_ptr<TrackBuffer> first = model->deck(0).track;
    model->install(0, makeTrack(1));
    ASSERT_EQ(model->graveyard().size(), 1u);
    std::vector<float> l(64), r(64);
    model->mixer().render(64, l.data(), r.data()); // the audio thread takes the swap
    model->frame({1440, 900}, 102.9);
    model->frame({1440, 900}, 103.0);
    EXPECT_FALSE(first.expired());
    model->frame({1440, 900}, 103.01);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(model->graveyard().empty());
}

// However long ago a buffer was replaced, it stays until the audio thread has taken the swap
// (its chunk in progress may still read the old samples); then it goes at the next tick. Each
// deck's acknowledgement frees only what that deck replaced, also where the counters wrap.
TEST(FrameTickTest, ReplacedBuffersWaitForTheAudioThreadsAcknowledgement) {
    for (const std::uint32_t start : {0u, 0xFFFFFFFEu}) {
        SCOPED_TRACE(start);
        auto model = AppModel::create();
        std::vector<float> l(64), r(64);
        const auto render = [&] { model->mixer().render(64, l.data(), r.data()); };
        for (int d = 0; d < 2; ++d) model->deck(d).shared.trackSeq.store(start);
        render(); // empty decks acknowledge the counter as they find it
        model->frame({1440, 900}, 100);
        for (int d = 0; d < 2; ++d) model->install(d, makeTrack(1));
        render();
        const std::weak_ptr<TrackBuffer> old0 = model->deck(0).track, old1 = model->deck(1).track;
        model->install(0, makeTrack(1));
        const std::weak_ptr<TrackBuffer> middle = model->deck(0).track;
        model->install(0, makeTrack(1)); // two swaps before the audio thread runs again
        model->install(1, makeTrack(1));
        ASSERT_EQ(model->graveyard().size(), 3u);

        model->frame({1440, 900}, 110);
        EXPECT_FALSE(old0.expired());
        EXPECT_FALSE(middle.expired());
        EXPECT_FALSE(old1.expired());

        // A chunk that began between deck 0's two swaps acknowledges the first one only.
        model->deck(0).shared.trackAck.store(start + 2);
        model->frame({1440, 900}, 110.1);
        EXPECT_TRUE(old0.expired());
        EXPECT_FALSE(middle.expired());
        EXPECT_FALSE(old1.expired());

        render();
        EXPECT_EQ(model->deck(0).shared.trackAck.load(), model->deck(0).shared.trackSeq.load());
        EXPECT_EQ(model->deck(1).shared.trackAck.load(), model->deck(1).shared.trackSeq.load());
        model->frame({1440, 900}, 110.2);
        EXPECT_TRUE(middle.expired());
        EXPECT_TRUE(old1.expired());
        EXPECT_TRUE(model->graveyard().empty());
    }
}

// The audio engine goes before the decks whose samples its thread reads, however the model
// ends: an output that renders until it is destroyed finds every deck's track still alive.
TEST(ModelLifetimeTest, TheOutputIsDestroyedBeforeTheDecksItReads) {
    struct RenderingOutput : AudioOutput {
        std::shared_ptr<MixerDSP> mix = std::make_shared<MixerDSP>(48000);
        std::weak_ptr<TrackBuffer> tracks[2];
        bool* tracksAliveAtEnd = nullptr;
        ~RenderingOutput() override {
            // A last render as a callback in flight would do (ASan sees any freed sample).
            std::vector<float> l(256), r(256);
            mix->render(256, l.data(), r.data());
            *tracksAliveAtEnd = !tracks[0].expired() && !tracks[1].expired();
        }
        std::shared_ptr<MixerDSP> mixer() const override { return mix; }
        std::optional<int> bufferFrames() const override { return 256; }
    };
    bool alive = false;
    auto output = std::make_unique<RenderingOutput>();
    RenderingOutput* out = output.get();
    out->tracksAliveAtEnd = &alive;
    AppModel::Services services;
    services.audio = std::move(output);
    auto model = AppModel::create(true, std::move(services));
    for (int d = 0; d < 2; ++d) {
        model->install(d, makeTrack(1));
        out->tracks[d] = model->deck(d).track;
    }
    model->install(0, makeTrack(1)); // one buffer waits in the graveyard too
    out->tracks[0] = model->graveyard()[0].buffer;
    model.reset();
    EXPECT_TRUE(alive);
}

TEST(FeedbackTest, DetentAndLimitAreThrottledOthersPass) {
    double clock = 50;
    auto model = AppModel::create(false, AppModel::Services{.uptime = [&] { return clock; }});
    std::vector<Feedback> got;
    model->onFeedback = [&](Feedback f) { got.push_back(f); };
    model->feel(Feedback::detent);
    clock += 0.01;
    model->feel(Feedback::detent);
    model->feel(Feedback::press);
    model->feel(Feedback::press);
    clock += 0.03;
    model->feel(Feedback::limit);
    EXPECT_EQ(got, (std::vector<Feedback>{Feedback::detent, Feedback::press, Feedback::press,
                                          Feedback::limit}));
    got.clear();
    model->setHapticsOn(false);
    clock += 1;
    model->feel(Feedback::detent);
    model->feel(Feedback::grab);
    EXPECT_TRUE(got.empty());
}

TEST(ModesTest, PadModeChangeIsReportedOnlyOnChange) {
    auto model = AppModel::create();
    std::vector<bool> told;
    model->onPadModeChange = [&](bool on) { told.push_back(on); };
    model->setPadMode(false);
    model->setPadMode(true);
    model->setPadMode(true);
    model->setPadMode(false);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST(ModesTest, MasterVolumeIsClampedAndGovernsTheGainOutsideControllerMode) {
    auto model = AppModel::create();
    model->setMasterVolume(2.0);
    EXPECT_EQ(model->masterVolume(), 1.2);
    EXPECT_EQ(model->mixer().master().gain.load(), 1.2f);
    model->setMasterVolume(-1);
    EXPECT_EQ(model->masterVolume(), 0.0);
    model->setMasterVolume(0.5);
    model->setControllerMode(true);
    EXPECT_EQ(model->mixer().master().gain.load(), 0.0f);
    model->setMasterVolume(0.7);
    EXPECT_EQ(model->mixer().master().gain.load(), 0.0f);
    model->setControllerMode(false);
    EXPECT_EQ(model->mixer().master().gain.load(), 0.7f);
}

} // namespace
} // namespace padloom
