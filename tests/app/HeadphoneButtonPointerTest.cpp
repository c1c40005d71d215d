// The headphone cue buttons under the mouse, and the panel of the headphone mix and level a
// shift-click opens from them: real Qt mouse events on the window's input view.
#include "AppFixture.h"

#include "core/HeadphonePanelLayout.h"
#include "core/TouchRouter.h"

namespace padloom::test {
namespace {

using HeadphoneButtonPointerTest = AppWindowTest;

Point middle(const Rect& r) { return {r.midX(), r.midY()}; }

TEST_F(HeadphoneButtonPointerTest, AClickFlipsItsDecksCue) {
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        const Point p = middle(layout().decks[static_cast<std::size_t>(d)].phonesRect);
        click(p);
        EXPECT_TRUE(model->headphoneCue(d));
        EXPECT_FALSE(model->headphoneCue(1 - d));
        click(p);
        EXPECT_FALSE(model->headphoneCue(d));
    }
}

TEST_F(HeadphoneButtonPointerTest, ThePressActsAndTheReleaseAndADragDoNot) {
    const Rect b = layout().decks[1].phonesRect;
    const double fader = model->rawValue(ControlID::fader(1));
    mouseDown(middle(b));
    EXPECT_TRUE(model->headphoneCue(1)) << "the press flips it";
    ASSERT_EQ(model->router().touches().size(), 1u);
    EXPECT_EQ(model->router().touches().front().capture.control, ControlID::headphones(1));
    clock += 0.05;
    // A drag from the button up and across the fader moves nothing.
    mouseMove({b.midX() + 30, b.midY() - 40});
    mouseUp({b.midX() + 30, b.midY() - 40});
    EXPECT_TRUE(model->headphoneCue(1));
    EXPECT_EQ(model->rawValue(ControlID::fader(1)), fader);
    EXPECT_TRUE(model->router().touches().empty());
}

TEST_F(HeadphoneButtonPointerTest, TheKeyAndTheButtonFlipTheSameSwitch) {
    const Point p = middle(layout().decks[0].phonesRect);
    click(p);
    ASSERT_TRUE(model->headphoneCue(0));
    model->extra(Extra::headphoneCue, 0, 0); // what key 1 does
    EXPECT_FALSE(model->headphoneCue(0));
    click(p);
    EXPECT_TRUE(model->headphoneCue(0));
}

TEST_F(HeadphoneButtonPointerTest, AShiftClickOpensThePanelAndLeavesTheCueAlone) {
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(d);
        click(middle(layout().decks[static_cast<std::size_t>(d)].phonesRect), Qt::ShiftModifier);
        ASSERT_EQ(windowState->headphonePanel, d);
        EXPECT_FALSE(model->headphoneCue(d));
        EXPECT_TRUE(model->router().touches().empty());
        // A press outside closes it and does nothing else: here on the other deck's button.
        click(middle(layout().decks[static_cast<std::size_t>(1 - d)].phonesRect));
        EXPECT_FALSE(windowState->headphonePanel.has_value());
        EXPECT_FALSE(model->headphoneCue(1 - d));
    }
}

// Dragging a panel knob up turns it up, the strip's knob travel (0.4 units) for its range.
TEST_F(HeadphoneButtonPointerTest, ThePanelsKnobsDragLikeTheStripsKnobs) {
    click(middle(layout().decks[0].phonesRect), Qt::ShiftModifier);
    ASSERT_EQ(windowState->headphonePanel, 0);
    const HeadphonePanelLayout panel(layout(), 0);
    const double travel = TouchRouter::kKnobDragTravel * layout().unit;
    struct Case {
        HeadphonePanelLayout::Knob knob;
        double from, dy, expected;
    };
    const Case cases[] = {
        {HeadphonePanelLayout::blend, 0, -0.5, 0.5},   // half the travel up: half way to master
        {HeadphonePanelLayout::blend, 0.5, 0.25, 0.25}, // down a quarter
        {HeadphonePanelLayout::blend, 0.25, -2, 1},    // past the end stops at master
        {HeadphonePanelLayout::level, 1, 0.3, 0.7},
        {HeadphonePanelLayout::level, 0.7, 5, 0},      // past the bottom stops at silence
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.knob) + " from " + std::to_string(c.from));
        const auto value = [&] { return c.knob == HeadphonePanelLayout::blend ? model->headphoneMix() : model->headphoneLevel(); };
        const double before = value();
        ASSERT_NEAR(before, c.from, 0.01);
        const Point k = panel.knobs[c.knob];
        const Point start{std::round(k.x), std::round(k.y)};
        mouseDown(start);
        const double dy = std::round(c.dy * travel);
        for (int i = 1; i <= 4; ++i) mouseMove({start.x, start.y + dy * i / 4});
        mouseUp({start.x, start.y + dy});
        EXPECT_NEAR(value(), std::clamp(before - dy / travel, 0.0, 1.0), 1e-6);
        EXPECT_NEAR(value(), c.expected, 0.01);
        EXPECT_EQ(windowState->headphonePanel, 0) << "the panel stays open";
    }
    // The strip's knobs under the panel were not touched by any of it.
    for (int d = 0; d < 2; ++d)
        for (const ControlID id : {ControlID::eqHigh(d), ControlID::eqMid(d), ControlID::eqLow(d), ControlID::filter(d)})
            EXPECT_EQ(model->rawValue(id), 0.5) << id.text();
    // A press on the panel beside its knobs does nothing.
    click({panel.frame.midX(), panel.frame.maxY() - 5});
    EXPECT_EQ(windowState->headphonePanel, 0);
}

} // namespace
} // namespace padloom::test
