// The headphone cue buttons pressed in pad mode: a modelled touchpad's finger read by the real
// libevdev, decoder, pad mode, router adapter, touch router and model.
#include "PadRig.h"
#include "core/AppModel.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

using test::device;
using test::Rig;

// A finger set down on the middle of deck d's headphone button and lifted again.
void press(Rig& rig, int d) {
    const Rect& b = rig.L().decks[d].phonesRect;
    rig.hold({rig.at(1, {b.midX(), b.midY()})}, 0.05);
    rig.frame({}, rig.t += 0.02);
}

TEST(HeadphonePadPress, EachPressFlipsItsDecksCueAndLeavesTheOtherDeck) {
    Rig rig(device("Atmel maXTouch Touchpad"));
    ASSERT_TRUE(rig.enter());
    ASSERT_FALSE(rig.model->headphoneCue(0));
    ASSERT_FALSE(rig.model->headphoneCue(1));
    press(rig, 1);
    EXPECT_TRUE(rig.model->headphoneCue(1));
    EXPECT_FALSE(rig.model->headphoneCue(0));
    press(rig, 0);
    EXPECT_TRUE(rig.model->headphoneCue(0)) << "both decks may be cued";
    EXPECT_TRUE(rig.model->headphoneCue(1));
    press(rig, 1);
    EXPECT_FALSE(rig.model->headphoneCue(1));
    EXPECT_TRUE(rig.model->headphoneCue(0));
    EXPECT_EQ(rig.held(), 0u);
    // The fader beside it is not moved by the presses.
    EXPECT_EQ(rig.model->rawValue(ControlID::fader(0)), rig.model->rawValue(ControlID::fader(1)));
}

TEST(HeadphonePadPress, HeldDownItCountsOnceAndItsReleaseDoesNothing) {
    Rig rig(device("Atmel maXTouch Touchpad"));
    ASSERT_TRUE(rig.enter());
    const Rect& b = rig.L().decks[0].phonesRect;
    rig.hold({rig.at(1, {b.midX(), b.midY()})}, 0.6);
    EXPECT_TRUE(rig.model->headphoneCue(0));
    EXPECT_EQ(rig.held(), 1u);
    rig.frame({}, rig.t += 0.02);
    EXPECT_TRUE(rig.model->headphoneCue(0));
}

TEST(HeadphonePadPress, InControllerModeAPressSendsTheNoteItsKeySends) {
    Rig rig(device("Atmel maXTouch Touchpad"));
    test::SentMessages sent;
    sent.attach(*rig.model);
    rig.model->setControllerMode(true);
    ASSERT_TRUE(rig.enter());
    sent.list.clear();
    press(rig, 1);
    // Note 84 (0x54) on deck 2's channel, on and off together, as the key 2 sends it.
    EXPECT_EQ(sent.list, (std::vector<std::string>{"91 54 7F", "81 54 00"}));
    sent.list.clear();
    rig.model->extra(Extra::headphoneCue, 1, 0);
    EXPECT_EQ(sent.list, (std::vector<std::string>{"91 54 7F", "81 54 00"}));
    EXPECT_FALSE(rig.model->headphoneCue(1)) << "the DJ software keeps the switch";
}

} // namespace
} // namespace padloom
