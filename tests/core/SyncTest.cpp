#include "core/AppModel.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace padloom {
namespace {

using test::makeTrack;

std::shared_ptr<AppModel> twoDecks(std::optional<double> bpm0, std::optional<double> bpm1,
                                   double firstBeat0 = 0, double firstBeat1 = 0) {
    auto model = AppModel::create();
    model->install(0, makeTrack(60, 44100, bpm0, firstBeat0));
    model->install(1, makeTrack(60, 44100, bpm1, firstBeat1));
    return model;
}

TEST(SyncTest, SlaveTempoMatchesTheMasterWithMultiplesAndRangeWidening) {
    struct Case {
        double master, slave;
        double multiple, tempo, range, slider;
    };
    const Case cases[] = {
        {128, 126, 1, 128.0 / 126, 0.08, ((128.0 / 126 - 1) / 0.08 + 1) / 2},
        {174, 87, 2, 1.0, 0.08, 0.5},
        {120, 90, 1, 120.0 / 90, 0.5, ((120.0 / 90 - 1) / 0.5 + 1) / 2},
        {200, 60, 2, 200.0 / 120, 0.5, 1.0}, // limited to 1.5 below
    };
    for (const auto& c : cases) {
        auto model = twoDecks(c.master, c.slave);
        model->toggleSync(1);
        ASSERT_TRUE(model->isFollowing(1));
        const double t = std::clamp(c.tempo, 0.5, 1.5);
        EXPECT_EQ(model->deck(1).syncMultiple, c.multiple) << c.master << "/" << c.slave;
        EXPECT_NEAR(model->deck(1).tempo, t, 1e-12) << c.master << "/" << c.slave;
        EXPECT_EQ(model->deck(1).tempoRange, c.range) << c.master << "/" << c.slave;
        EXPECT_NEAR(model->rawValue(ControlID::tempo(1)), std::clamp(c.slider, 0.0, 1.0), 1e-12);
        EXPECT_NEAR(model->deck(1).shared.tempo.load(), t, 1e-12); // stopped: no correction
    }
}

TEST(SyncTest, SliderOfAFollowingDeckIsLockedOutsideControllerMode) {
    auto model = twoDecks(128, 126);
    model->toggleSync(1);
    const double before = model->rawValue(ControlID::tempo(1));
    model->setRaw(ControlID::tempo(1), 0.9);
    EXPECT_EQ(model->rawValue(ControlID::tempo(1)), before);
    model->setControllerMode(true);
    model->setRaw(ControlID::tempo(1), 0.9);
    EXPECT_EQ(model->rawValue(ControlID::tempo(1)), 0.9);
}

TEST(SyncTest, SyncNeedsATempo) {
    auto model = twoDecks(128, std::nullopt);
    model->toggleSync(1);
    EXPECT_FALSE(model->deck(1).sync);
    EXPECT_EQ(model->master, 0);
}

TEST(SyncTest, SyncOnTheMasterWhileTheOtherPlaysHandsMasterOver) {
    auto model = twoDecks(128, 126);
    model->togglePlay(1);
    model->toggleSync(0);
    EXPECT_EQ(model->master, 1);
    EXPECT_TRUE(model->isFollowing(0));
    EXPECT_NEAR(model->deck(0).tempo, 126.0 / 128, 1e-12);
}

TEST(SyncTest, StoppingTheMasterHandsOverOnTheNextFrame) {
    auto model = twoDecks(128, 126);
    model->toggleSync(1);
    model->togglePlay(0);
    model->togglePlay(1);
    model->frame({1440, 900}, 1);
    EXPECT_EQ(model->master, 0);
    model->togglePlay(0);
    model->frame({1440, 900}, 1.02);
    EXPECT_EQ(model->master, 1);
    EXPECT_FALSE(model->isFollowing(1));
}

TEST(SyncTest, PhaseCorrectionIsProportionalLimitedAndHasADeadBand) {
    struct Case {
        double offsetBeats, factor;
    };
    const Case cases[] = {{0.25, 0.92}, {-0.25, 1.08}, {0.04, 1 - 0.06}, {0.0005, 1.0}};
    for (const auto& c : cases) {
        auto model = twoDecks(120, 120);
        model->toggleSync(1);
        model->togglePlay(0);
        model->togglePlay(1);
        // Deck 1 stands offsetBeats ahead of deck 0 (0.5 s per beat).
        model->seek(0, 10);
        model->seek(1, 10 + c.offsetBeats * 0.5);
        ASSERT_NEAR(*model->phaseOffset(1), c.offsetBeats, 1e-9);
        model->frame({1440, 900}, 5);
        EXPECT_NEAR(model->deck(1).shared.tempo.load(), c.factor, 1e-9) << c.offsetBeats;
        EXPECT_EQ(model->deck(1).tempo, 1.0);
    }
}

TEST(SyncTest, PhaseOffsetWrapsIntoHalfABeat) {
    auto model = twoDecks(120, 60, 0.0, 0.25);
    model->seek(0, 1.0);  // 2 beats
    model->seek(1, 1.25); // 1 beat at 60; multiple 2 makes it 2 beats of the master
    ASSERT_TRUE(model->phaseOffset(1));
    EXPECT_NEAR(*model->phaseOffset(1), 0.0, 1e-12);
    model->seek(1, 1.75); // half a slave beat later: one master beat ahead → 0
    EXPECT_NEAR(*model->phaseOffset(1), 0.0, 1e-12);
    model->seek(1, 1.5);
    EXPECT_NEAR(std::abs(*model->phaseOffset(1)), 0.5, 1e-12);
    EXPECT_FALSE(twoDecks(120, std::nullopt)->phaseOffset(0));
}

TEST(SyncTest, SyncOnAPlayingDeckAlignsItsPhase) {
    auto model = twoDecks(120, 120);
    model->togglePlay(0);
    model->togglePlay(1);
    model->seek(0, 10.0);
    model->seek(1, 20.1); // 0.2 beats ahead
    model->toggleSync(1);
    EXPECT_NEAR(model->deck(1).pos, 20.0, 1e-9);
    EXPECT_NEAR(*model->phaseOffset(1), 0.0, 1e-9);
}

TEST(TempoRangeTest, CyclingKeepsTheSpeedOrCutsItToTheRange) {
    struct Case {
        double range, tempo;
        double nextRange, nextTempo, nextSlider;
    };
    const Case cases[] = {
        {0.5, 1.05, 0.08, 1.05, 0.8125},
        {0.5, 1.2, 0.08, 1.08, 1.0},
        {0.08, 1.04, 0.16, 1.04, 0.625},
    };
    for (const auto& c : cases) {
        auto model = AppModel::create();
        // Reach the starting state through the public operations.
        while (model->deck(0).tempoRange != c.range) model->cycleTempoRange(0);
        model->setRaw(ControlID::tempo(0), ((c.tempo - 1) / c.range + 1) / 2);
        ASSERT_NEAR(model->deck(0).tempo, c.tempo, 1e-12);
        model->cycleTempoRange(0);
        EXPECT_EQ(model->deck(0).tempoRange, c.nextRange);
        EXPECT_NEAR(model->deck(0).tempo, c.nextTempo, 1e-12) << c.range << " " << c.tempo;
        EXPECT_NEAR(model->rawValue(ControlID::tempo(0)), c.nextSlider, 1e-12);
        EXPECT_NEAR(model->deck(0).shared.tempo.load(), c.nextTempo, 1e-12);
    }
}

TEST(TempoRangeTest, ASpeedNearOneLandsInTheDetentOfTheNewRange) {
    // 1.002 cannot be set with the slider (it reads as the detent); a deck keeps it after
    // following a 120.24 BPM master.
    auto model = twoDecks(120.24, 120);
    model->toggleSync(1);
    model->cycleTempoRange(1); // synced: 0.16, no push
    model->toggleSync(1);
    ASSERT_NEAR(model->deck(1).tempo, 1.002, 1e-12);
    ASSERT_EQ(model->deck(1).tempoRange, 0.16);
    model->cycleTempoRange(1);
    EXPECT_EQ(model->deck(1).tempoRange, 0.5);
    EXPECT_NEAR(model->rawValue(ControlID::tempo(1)), 0.502, 1e-12);
    EXPECT_EQ(model->deck(1).tempo, 1.0);
}

TEST(TempoRangeTest, CyclingOnASyncedDeckNeverPushesTheSlider) {
    auto model = twoDecks(128, 126);
    model->toggleSync(1);
    const double tempo = model->deck(1).tempo;
    model->cycleTempoRange(1);
    EXPECT_EQ(model->deck(1).tempoRange, 0.16);
    EXPECT_EQ(model->deck(1).tempo, tempo);
}

} // namespace
} // namespace padloom
