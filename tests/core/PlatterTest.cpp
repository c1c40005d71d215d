#include "core/AppModel.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace padloom {
namespace {

using test::makeTrack;

class PlatterTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = AppModel::create();
        model->install(0, makeTrack(30));
    }
    DeckShared& shared() { return model->deck(0).shared; }
    std::shared_ptr<AppModel> model;
};

TEST_F(PlatterTest, ScratchPublishesMovementAndSmoothedVelocity) {
    model->scratchBegin(0);
    EXPECT_TRUE(model->deck(0).scratching);
    EXPECT_TRUE(shared().scratching.load());
    EXPECT_EQ(shared().scratchSeq.load(), 1u);
    model->scratchMove(0, 1.0, 0.01); // 100 s/s is clamped to 40; from rest 28
    EXPECT_DOUBLE_EQ(shared().scratchVel.load(), 28.0);
    EXPECT_DOUBLE_EQ(shared().scratchAccum.load(), 1.0);
    EXPECT_EQ(shared().scratchSeq.load(), 2u);
    model->scratchMove(0, 0.05, 0.0001); // too short to measure: velocity kept
    EXPECT_DOUBLE_EQ(shared().scratchVel.load(), 28.0);
    EXPECT_DOUBLE_EQ(shared().scratchAccum.load(), 1.05);
    model->scratchMove(0, -0.1, 0.01); // −10 s/s
    EXPECT_NEAR(shared().scratchVel.load(), -10 * 0.7 + 28 * 0.3, 1e-12);
    model->scratchEnd(0);
    EXPECT_FALSE(shared().scratching.load());
    EXPECT_FALSE(model->deck(0).scratching);
}

TEST_F(PlatterTest, MovesWithoutABeginDoNothing) {
    model->scratchMove(0, 1.0, 0.01);
    model->scratchEnd(0);
    EXPECT_EQ(shared().scratchAccum.load(), 0.0);
    EXPECT_EQ(shared().scratchSeq.load(), 0u);
}

TEST_F(PlatterTest, BendMovesHalfwayTowardsTheClampedTarget) {
    model->frame({1440, 900}, 10);
    model->bend(0, 3.4907 * 0.01, 0.01); // normal platter speed: 0.45, clamped to 0.3
    EXPECT_NEAR(shared().bend.load(), 0.15, 1e-12);
    model->bend(0, 3.4907 * 0.01, 0.01);
    EXPECT_NEAR(shared().bend.load(), 0.225, 1e-12);
    EXPECT_TRUE(model->deck(0).bending);
    EXPECT_EQ(model->deck(0).lastBendTime, 10);
    model->bend(0, 1.0, 0.0001); // too short to measure
    EXPECT_NEAR(shared().bend.load(), 0.225, 1e-12);
    const double small = 0.1 * 3.490658503988659 / 0.45 * 0.01; // x = 0.1
    model->bend(0, -small, 0.01);
    EXPECT_NEAR(shared().bend.load(), -0.05 + 0.1125, 1e-12);
}

TEST(PlatterSyncTest, ReleasingAFollowingDeckRealignsSixtyMillisecondsLater) {
    auto model = AppModel::create();
    model->install(0, makeTrack(60, 44100, 120.0));
    model->install(1, makeTrack(60, 44100, 120.0));
    model->toggleSync(1);
    model->togglePlay(0);
    model->togglePlay(1);
    model->seek(0, 10.0);
    model->seek(1, 20.0);
    model->frame({1440, 900}, 100);
    model->scratchBegin(1);
    model->seek(1, 20.1); // the hand moved it 0.2 beats ahead
    model->scratchEnd(1);
    ASSERT_TRUE(model->deck(1).snapAfter);
    EXPECT_DOUBLE_EQ(*model->deck(1).snapAfter, 100.06);
    model->frame({1440, 900}, 100.05);
    EXPECT_NEAR(model->deck(1).pos, 20.1, 1e-9); // not yet; no correction either
    EXPECT_DOUBLE_EQ(model->deck(1).shared.tempo.load(), 1.0);
    model->frame({1440, 900}, 100.07);
    EXPECT_FALSE(model->deck(1).snapAfter);
    EXPECT_NEAR(model->deck(1).pos, 20.0, 1e-9);
}

class ControllerJogTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = AppModel::create();
        model->setControllerMode(true);
        sent.attach(*model);
    }
    std::shared_ptr<AppModel> model;
    test::SentMessages sent;
};

TEST_F(ControllerJogTest, TicksAreSplitIntoMessagesOfAtMostSixtyThree) {
    struct Case {
        double seconds;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {0.2 * 1.8, {"B0 22 7F", "B0 22 7F", "B0 22 62"}},
        {0.9, {"B0 22 7F", "B0 22 7F", "B0 22 7F", "B0 22 7F", "B0 22 7F", "B0 22 7F", "B0 22 56"}},
        {-1.0 / 800 * 1.8, {"B0 22 3F"}},
        {0.001 * 1.8, {}}, // 0.8 of a tick waits for the remainder
    };
    for (const auto& c : cases) {
        model->scratchBegin(0);
        sent.list.clear();
        model->deck(0).tickRemainder = 0;
        model->scratchMove(0, c.seconds, 0.01);
        EXPECT_EQ(sent.list, c.messages) << c.seconds;
        model->scratchEnd(0);
    }
}

TEST_F(ControllerJogTest, TheRemainderCarriesBetweenCalls) {
    model->bend(1, 2 * std::numbers::pi * 0.001, 0.01); // 0.8 tick
    EXPECT_TRUE(sent.list.empty());
    model->bend(1, 2 * std::numbers::pi * 0.001, 0.01); // 1.6 ticks: one sent
    EXPECT_EQ(sent.list, std::vector<std::string>{"B1 21 41"});
    EXPECT_NEAR(model->deck(1).tickRemainder, 0.6, 1e-9);
    EXPECT_NEAR(model->deck(1).controllerAngle, 2 * std::numbers::pi * 0.002, 1e-12);
    EXPECT_FALSE(model->deck(1).bending);
    EXPECT_EQ(model->deck(1).shared.bend.load(), 0.0);
}

TEST_F(ControllerJogTest, PlatterTouchNoteFollowsTheHold) {
    model->scratchBegin(0); // no track needed in controller mode
    model->scratchBegin(0);
    model->scratchEnd(0);
    model->scratchEnd(0);
    model->scratchMove(0, 1, 0.01);
    EXPECT_EQ(sent.list, (std::vector<std::string>{"90 36 7F", "80 36 00"}));
}

} // namespace
} // namespace padloom
