// The headphone cue buttons under the mouse: real Qt mouse events on the window's input view.
#include "AppFixture.h"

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

} // namespace
} // namespace padloom::test
