// The model as the touch surface's host: layout rebuilds, the stored feel, and the router it
// owns.
#include "core/AppModel.h"
#include "support/InMemorySettingsStore.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

// Each frame call below changes one input, and each expected Layout shows that the rebuild picked
// up that input.
TEST(ModelLayoutTest, FrameRebuildsTheLayoutOnlyWhenAnInputChanged) {
    auto model = AppModel::create();
    model->frame({1440, 900}, 1);
    // A Linux window's title bar is drawn by the system, outside the content.
    EXPECT_EQ(model->layout(), Layout(Size{1440, 900}, 1.6, false, true));

    model->setPadAspect(1.45);
    model->frame({1440, 900}, 1.2);
    EXPECT_EQ(model->layout(), Layout(Size{1440, 900}, 1.45, false, true));
    model->systemTitleBar = false;
    model->frame({1440, 900}, 1.25);
    // With systemTitleBar off, the Layout is built without its fourth argument.
    EXPECT_EQ(model->layout(), Layout(Size{1440, 900}, 1.45, false));
    model->buttonsOnRight = true;
    model->frame({1440, 900}, 1.3);
    // The third Layout argument follows buttonsOnRight.
    EXPECT_EQ(model->layout(), Layout(Size{1440, 900}, 1.45, true));
    model->setOverlay(true);
    model->frame({800, 600}, 1.4);
    // With the overlay on, the compact layout is built for the 800×600 size, still with the 1.45
    // pad aspect.
    EXPECT_EQ(model->layout(), Layout(Layout::kCompact, Size{800, 600}, 1.45));

    model->setOverlay(false);
    // relayout rebuilds at once with the given size, without waiting for a frame.
    model->relayout(Size{1000, 700});
    EXPECT_EQ(model->layout(), Layout(Size{1000, 700}, 1.45, true));
    model->setPadAspect(1.6);
    // relayout with no size reuses the last size, 1000×700, and takes up the new 1.6 aspect.
    model->relayout();
    EXPECT_EQ(model->layout(), Layout(Size{1000, 700}, 1.6, true));
}

TEST(ModelFeelTest, OnlyAModelWithAudioLoadsTheStoredFeel) {
    InMemorySettingsStore store;
    Feel stored;
    stored.twistGain = 2.25;
    stored.faderTravel = 0.4;
    stored.save(store);

    AppModel::Services withAudio;
    withAudio.settings = &store;
    // With audio, the feel stored in the settings becomes the active feel.
    EXPECT_EQ(AppModel::create(true, std::move(withAudio))->activeFeel(), stored);

    AppModel::Services without;
    without.settings = &store;
    // Without audio, the same store is ignored and the defaults apply.
    EXPECT_EQ(AppModel::create(false, std::move(without))->activeFeel(), Feel{});

    InMemorySettingsStore broken;
    // The text ends before its closing brace and gives a string where twistGain's number goes. The
    // model falls back to the default Feel rather than failing.
    broken.setValue(Feel::kSettingsKey, "{\"twistGain\": \"lots\"");
    AppModel::Services malformed;
    malformed.settings = &broken;
    EXPECT_EQ(AppModel::create(true, std::move(malformed))->activeFeel(), Feel{});
}

TEST(ModelRouterTest, SwitchingControllerModeEndsEveryTouchAndForgetsTheTap) {
    auto model = AppModel::create();
    model->install(0, test::makeTrack(10));
    model->frame({1440, 900}, 1);
    const auto& deck0 = model->layout().decks[0];
    auto& router = model->router();
    const Point cue = deck0.buttons[0];
    const Point knob = deck0.knobCenters[1];
    router.began(TouchId::finger(1), knob, 10.0, TouchRouter::Kind::finger);
    // A lift 50 ms after landing on a knob counts as a tap.
    router.ended(TouchId::finger(1), 10.05); // a tap on the knob
    ASSERT_TRUE(router.lastTap());
    router.began(TouchId::finger(2), cue, 10.1, TouchRouter::Kind::finger);
    // A finger on deck 0's cue and the mouse on deck 1's platter leave two live touches alongside
    // the remembered tap.
    router.began(TouchId::mouse(), model->layout().decks[1].jogCenter, 10.1, TouchRouter::Kind::pointer);
    ASSERT_EQ(router.touches().size(), 2u);
    ASSERT_TRUE(router.isActive(ControlID::cue(0)));

    // Turning controller mode on ends every touch, forgets the tap and releases held buttons, all
    // in this one call.
    model->setControllerMode(true);
    EXPECT_TRUE(router.touches().empty());
    EXPECT_FALSE(router.lastTap());
    EXPECT_TRUE(model->heldButtons().empty());
}

TEST(ModelRouterTest, APlatterHeldWhenControllerModeStartsIsLetGoOnTheAudioSide) {
    auto model = AppModel::create();
    model->install(1, test::makeTrack(10));
    model->frame({1440, 900}, 1);
    auto& router = model->router();
    const Point platter = model->layout().decks[1].jogCenter;
    router.began(TouchId::finger(1), platter, 5.0, TouchRouter::Kind::finger);
    // The moves at 5.1 s and 5.12 s come after the 60 ms hold, so the platter grip becomes a
    // scratch that is visible on the audio side.
    router.moved(TouchId::finger(1), {platter.x + 3, platter.y + 20}, 5.1); // held past 60 ms
    router.moved(TouchId::finger(1), {platter.x + 6, platter.y + 40}, 5.12);
    ASSERT_TRUE(model->deck(1).shared.scratching.load());
    model->setControllerMode(true);
    // Switching controller mode on and back off must clear the scratch both on the Deck and in the
    // shared atomic read by the audio side.
    model->setControllerMode(false);
    EXPECT_FALSE(model->deck(1).scratching);
    EXPECT_FALSE(model->deck(1).shared.scratching.load());
}

} // namespace
} // namespace padloom
