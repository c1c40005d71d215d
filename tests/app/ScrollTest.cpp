// Two-finger scrolls and wheels: platter and lane scratching, wheel seeking, sliders.
#include "AppFixture.h"

namespace padloom::test {
namespace {

using ScrollTest = AppWindowTest;

TEST_F(ScrollTest, PlainWheelOverAPlatterSeeks) {
    const Point jog = layout().decks[0].jogCenter;
    model->seek(0, 10);
    // One notch away from the user: 8 points of a wheel, negated without inverted scrolling.
    wheel({jog.x + 20, jog.y}, {}, {0, 120}, Qt::NoScrollPhase);
    EXPECT_NEAR(model->deck(0).pos, 10 - 8 * 0.004, 1e-9);
    wheel({jog.x + 20, jog.y}, {}, {0, 120}, Qt::NoScrollPhase, true);
    EXPECT_NEAR(model->deck(0).pos, 10, 1e-9) << "inverted scrolling turns the direction";
    EXPECT_FALSE(model->deck(0).scratching);
}

TEST_F(ScrollTest, TwoFingerScrollOnAPlatterScratchesUntilItEnds) {
    const Layout::DeckLayout& D = layout().decks[1];
    const Point p{std::round(D.jogCenter.x + D.jogRadius * 0.6), std::round(D.jogCenter.y)};
    wheel(p, {0, 0}, {}, Qt::ScrollBegin);
    ASSERT_TRUE(model->deck(1).scratching);
    clock += 0.016;
    wheel(p, {0, -10}, {}, Qt::ScrollUpdate);
    // The scroll vector turns about the platter centre: at radius v, d.y = +10 sweeps 10/v rad.
    const Vec v = p - D.jogCenter;
    const double expected = 1.8 * (10 * v.x) /
                            std::max(v.lengthSquared(), std::pow(0.35 * D.jogRadius, 2)) /
                            (2 * M_PI);
    EXPECT_NEAR(model->deck(1).shared.scratchAccum.load(), expected, 1e-9);
    // The coasting after the fingers lift is ignored.
    wheel(p, {0, -40}, {}, Qt::ScrollMomentum);
    EXPECT_NEAR(model->deck(1).shared.scratchAccum.load(), expected, 1e-9);
    wheel(p, {}, {}, Qt::ScrollEnd);
    EXPECT_FALSE(model->deck(1).scratching);
}

TEST_F(ScrollTest, ScrollOverALaneScratchesByTheLaneRule) {
    const Rect lane = layout().lanes[0];
    const Point p{std::round(lane.midX()), std::round(lane.midY())};
    wheel(p, {0, 0}, {}, Qt::ScrollBegin);
    ASSERT_TRUE(model->deck(0).scratching);
    wheel(p, {50, 0}, {}, Qt::ScrollUpdate);
    // d.x = −50 (natural direction off): the lane moves left, the deck moves forward.
    EXPECT_NEAR(model->deck(0).shared.scratchAccum.load(),
                8 * 50 * model->deck(0).tempo / lane.width(), 1e-9);
    mouseDown({10, 10});
    mouseUp({10, 10});
    EXPECT_FALSE(model->deck(0).scratching) << "ending pointer interaction ends a scroll scratch";
}

TEST_F(ScrollTest, ScrollOverSlidersSlidesAndOverButtonsDoesNothing) {
    const Rect fader = layout().decks[0].faderCell;
    model->setRaw(ControlID::fader(0), 0.5);
    wheel({std::round(fader.midX()), std::round(fader.midY())}, {0, -20}, {}, Qt::ScrollUpdate);
    EXPECT_NE(model->rawValue(ControlID::fader(0)), 0.5);

    const Point play = layout().decks[0].buttons[1];
    wheel(play, {0, -20}, {}, Qt::ScrollBegin);
    wheel(play, {0, -20}, {}, Qt::NoScrollPhase);
    EXPECT_FALSE(model->deck(0).scratching);
    EXPECT_FALSE(model->deck(0).playing);
}

TEST_F(ScrollTest, ScrollIsIgnoredInPadMode) {
    model->setPadMode(true);
    const Point jog = layout().decks[0].jogCenter;
    model->seek(0, 10);
    wheel({jog.x + 20, jog.y}, {}, {0, 120}, Qt::NoScrollPhase);
    wheel({jog.x + 20, jog.y}, {0, 3}, {}, Qt::ScrollBegin);
    EXPECT_EQ(model->deck(0).pos, 10);
    EXPECT_FALSE(model->deck(0).scratching);
}

} // namespace
} // namespace padloom::test
