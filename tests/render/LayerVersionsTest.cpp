// The static and text layers' keys: stable while nothing they show changes, and changed by
// every input they draw (layout, modes, footer, tracks, read-outs, touches, feedback).
#include "core/AppModel.h"
#include "core/TouchRouter.h"
#include "render/LayerVersions.h"
#include "support/FeedbackMessages.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

using LayerVersions::staticVersion;
using LayerVersions::textVersion;
using test::makeTrack;

TEST(LayerVersionsTest, StaticAndTextVersionsFollowTheirInputs) {
    auto model = AppModel::create();
    model->frame({1440, 900}, 1);
    const auto s0 = staticVersion(*model);
    const auto t0 = textVersion(*model);
    EXPECT_EQ(staticVersion(*model), s0); // stable while nothing changes
    model->setQuantize(false);
    EXPECT_EQ(staticVersion(*model), s0);
    EXPECT_NE(textVersion(*model), t0);
    model->setQuantize(true);
    EXPECT_EQ(textVersion(*model), t0);
    model->install(0, makeTrack(10));
    const auto s1 = staticVersion(*model);
    EXPECT_NE(s1, s0);
    model->seek(0, 0.04);
    const auto t1 = textVersion(*model);
    model->seek(0, 0.07); // within the same tenth of a second: same text
    EXPECT_EQ(textVersion(*model), t1);
    model->seek(0, 0.15);
    EXPECT_NE(textVersion(*model), t1);
    model->frame({1000, 700}, 2);
    EXPECT_NE(staticVersion(*model), s1);
    model->setPadMode(true);
    EXPECT_NE(staticVersion(*model), s1);
}

TEST(LayerVersionsTest, TheStaticKeyHoldsAcrossFramesAndFollowsTheLayout) {
    auto model = AppModel::create();
    model->frame({1440, 900}, 1);
    const auto before = staticVersion(*model);
    model->frame({1440, 900}, 1.1);
    EXPECT_EQ(staticVersion(*model), before);
    model->setOverlay(true);
    model->frame({800, 600}, 1.4);
    EXPECT_NE(staticVersion(*model), before);
}

TEST(LayerVersionsTest, TouchesCountInTheTextVersionOnlyInPadMode) {
    auto model = AppModel::create();
    model->frame({1440, 900}, 1);
    const auto idle = textVersion(*model);
    model->router().began(TouchId::finger(1), model->layout().decks[0].knobCenters[0], 1,
                          TouchRouter::Kind::finger);
    EXPECT_EQ(textVersion(*model), idle);
    model->setPadMode(true);
    const auto oneTouch = textVersion(*model);
    model->router().ended(TouchId::finger(1), 1.2);
    EXPECT_NE(textVersion(*model), oneTouch);
}

TEST(LayerVersionsTest, TheTextLayerKnowsWhetherAFlowExists) {
    auto model = AppModel::create();
    model->frame({1440, 900}, 1);
    const auto without = textVersion(*model);
    model->startTeach();
    EXPECT_NE(textVersion(*model), without);
    model->cancelTeach();
    EXPECT_EQ(textVersion(*model), without);
}

TEST(LayerVersionsTest, OperationsOnAnEmptyDeckLeaveTheText) {
    auto model = AppModel::create();
    const auto before = textVersion(*model);
    model->seek(1, 3);
    model->togglePlay(1);
    model->cueDown(1);
    model->buttonUp(ControlID::cue(1));
    model->toggleLoop(1);
    model->toggleSync(1);
    model->extra(Extra::jumpForward, 1, 4);
    model->scratchBegin(1);
    model->scratchMove(1, 0.5, 0.01);
    model->scratchEnd(1);
    EXPECT_EQ(textVersion(*model), before);
}

TEST(LayerVersionsTest, ThePadPillsFingerLimitIsDrawnAgain) {
    auto model = AppModel::create();
    model->frame({1440, 900}, 1);
    model->setPadMode(true);
    const auto before = staticVersion(*model);
    model->setPadFingerLimit(2); // the pill's title changes
    EXPECT_NE(staticVersion(*model), before);
}

TEST(LayerVersionsTest, ControllerModeWithoutAPortRedrawsTheFooter) {
    AppModel::Services services;
    services.midiMissing = "no ALSA sequencer, no JACK server";
    auto model = AppModel::create(true, std::move(services));
    const auto before = staticVersion(*model);
    model->setControllerMode(true);
    EXPECT_NE(staticVersion(*model), before);
}

TEST(LayerVersionsTest, TheControllerTempoReadOutIsRedrawnWhenTheSliderMoves) {
    auto model = AppModel::create();
    model->setControllerMode(true);
    model->setRaw(ControlID::tempo(0), 0.6);
    model->frame({1440, 900}, 10); // long after the MIDI light of that message went out
    const auto before = textVersion(*model);
    model->setRaw(ControlID::tempo(0), 0.75); // the deck's own tempo stays; MIDI carries it
    model->frame({1440, 900}, 20);
    EXPECT_NE(textVersion(*model), before) << "the read-out would keep showing +20%";
}

TEST(LayerVersionsTest, FeedbackRedrawsTheReadOutsAndSaysWhoAnswers) {
    using namespace FeedbackMap;
    auto model = AppModel::create();
    model->install(0, makeTrack(20));
    model->install(1, makeTrack(20));
    model->setControllerMode(true);
    model->frame({1440, 900}, 100);
    const auto staticBefore = staticVersion(*model), textBefore = textVersion(*model);
    std::vector<MidiEvent> events{test::stateNote(0, kPlayNote, true),
                                  test::stateNote(0, kSyncNote, true),
                                  test::stateNote(0, kLoadedNote, true)};
    for (const auto& more : {test::positionValue(0, 0.5), test::fineValue(0, kDurationCC, 200)})
        events.insert(events.end(), more.begin(), more.end());
    for (const MidiEvent& e : events)
        model->feedback(e);
    model->frame({1440, 900}, 100 + 1.0 / 60);
    ASSERT_NE(model->remoteShown(0), nullptr);
    EXPECT_NE(textVersion(*model), textBefore) << "the read-outs would not be redrawn";
    EXPECT_NE(staticVersion(*model), staticBefore) << "the panel would not say who answers";
}

} // namespace
} // namespace padloom
