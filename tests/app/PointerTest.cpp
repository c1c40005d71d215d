// Clicks and drags on the drawn controls, and the pointer as a touch on the surface.
#include "AppFixture.h"

#include "core/TouchRouter.h"
#include "support/MixerRun.h"

#include <numbers>

namespace padloom::test {
namespace {

using PointerTest = AppWindowTest;

Point middle(const Rect& r) {
    return {r.midX(), r.midY()};
}

TEST_F(PointerTest, PadPillEntersPadModeAndClicksThenDoNothing) {
    click(middle(layout().padPill));
    ASSERT_TRUE(model->padMode());
    click(middle(layout().modePill));
    EXPECT_FALSE(model->controllerMode()) << "clicks are ignored in pad mode";
    click(middle(layout().padPill));
    EXPECT_TRUE(model->padMode()) << "a click cannot leave pad mode";
}

TEST_F(PointerTest, ModePillTogglesWithinItsMargins) {
    const Rect pill = layout().modePill;
    struct Case {
        Point p;
        bool toggles;
    };
    const Case cases[] = {
        {middle(pill), true},
        {{pill.minX() - 3, pill.midY()}, true},
        {{pill.maxX() + 3, pill.midY()}, true},
        {{pill.midX(), pill.minY() - 5}, true},
        {{pill.midX(), pill.maxY() + 5}, true},
        {{pill.minX() - 6, pill.midY()}, false},
        {{pill.midX(), pill.maxY() + 8}, false},
    };
    for (const Case& c : cases) {
        const bool before = model->controllerMode();
        click(c.p);
        EXPECT_EQ(model->controllerMode() != before, c.toggles) << c.p.x << "," << c.p.y;
    }
}

TEST_F(PointerTest, OverviewSeeksFromItsLeftEdgeToTheTrackEnd) {
    const Rect o = layout().decks[0].overview;
    const double duration = model->deck(0).duration();
    mouseDown({o.minX(), o.midY()});
    EXPECT_NEAR(model->deck(0).pos, 0, 1e-9);
    mouseMove({o.minX() + o.width() / 2, o.midY()});
    EXPECT_NEAR(model->deck(0).pos, duration * std::round(o.width() / 2) / o.width(),
                duration / o.width());
    mouseMove({o.maxX() + 40, o.midY()});
    EXPECT_NEAR(model->deck(0).pos, duration, 1e-9) << "dragging past the end stops at the end";
    mouseUp({o.maxX() + 40, o.midY()});
    EXPECT_EQ(view().drag().kind, InputView::DragKind::none);
}

TEST_F(PointerTest, LaneDragScratchesEightSecondsPerLaneWidth) {
    const Rect lane = layout().lanes[1];
    const double tempo = model->deck(1).tempo;
    const Point start{std::round(lane.midX()), std::round(lane.midY())};
    mouseDown(start);
    ASSERT_TRUE(model->deck(1).scratching);
    clock += 0.01;
    mouseMove({start.x - 100, start.y});
    const double expected = 8 * 100 * std::max(tempo, 0.25) / lane.width();
    EXPECT_NEAR(model->deck(1).shared.scratchAccum.load(), expected, 1e-9)
        << "dragging left moves forward";
    mouseUp({start.x - 100, start.y});
    EXPECT_FALSE(model->deck(1).scratching);
}

TEST_F(PointerTest, ReleaseInPadModeEndsALaneScratchBegunBefore) {
    const Rect lane = layout().lanes[0];
    mouseDown(middle(lane));
    ASSERT_TRUE(model->deck(0).scratching);
    model->setPadMode(true);
    mouseUp(middle(lane));
    EXPECT_FALSE(model->deck(0).scratching);
}

TEST_F(PointerTest, PointerIsOneTouchOnTheSurface) {
    const Point knob = layout().decks[0].knobCenters[0];
    mouseDown(knob);
    const TouchRouter& router = model->router();
    ASSERT_EQ(router.touches().size(), 1u);
    EXPECT_EQ(router.touches().front().id, TouchId::mouse());
    EXPECT_EQ(router.touches().front().kind, TouchRouter::Kind::pointer);
    clock += 0.02;
    mouseMove({knob.x, knob.y - 40});
    EXPECT_EQ(router.touches().front().pos.y, std::round(knob.y) - 40);
    mouseUp({knob.x, knob.y - 40});
    EXPECT_TRUE(router.touches().empty());
}

// The pointer on the platters, with the private mixer played by hand between events.
class PlatterPointerTest : public AppWindowTest {
  protected:
    // Drags around deck d's platter centre at `share` of its radius, from clock angle a0 to
    // a1 (clockwise when a1 > a0), in small steps 10 ms apart.
    void dragAround(int d, double share, double a0, double a1) {
        const Layout::DeckLayout& D = layout().decks[static_cast<std::size_t>(d)];
        constexpr int kSteps = 40;
        for (int k = 1; k <= kSteps; ++k) {
            clock += 0.01;
            mouseMove(onPlatter(D, share, a0 + (a1 - a0) * k / kSteps));
            play(0.01);
        }
    }
    static Point onPlatter(const Layout::DeckLayout& D, double share, double a) {
        const double r = share * D.jogRadius;
        return {D.jogCenter.x + r * std::sin(a), D.jogCenter.y - r * std::cos(a)};
    }
    // Plays the mixer for `seconds` in steps of at most 10 ms, each followed by the model's
    // frame, as the output thread and the window's frames would.
    void play(double seconds) {
        constexpr double kStep = 0.01;
        for (double s = 0; s < seconds - 1e-9; s += kStep) {
            test::advance(model->mixer(), test::framesFor(model->mixer(), kStep), 64);
            model->frame(layout().size, model->time + kStep);
        }
    }
};

TEST_F(PlatterPointerTest, DragScratchesAQuarterTurnEitherWay) {
    // 1.8 s of audio per turn: a quarter turn is 0.45 s, forward when turned clockwise.
    constexpr double kQuarter = 0.45;
    model->seek(0, 10);
    play(0.1);
    ASSERT_NEAR(model->deck(0).pos, 10, 1e-9);
    const Layout::DeckLayout& D = layout().decks[0];
    const double half = std::numbers::pi / 2;
    mouseDown(onPlatter(D, 0.6, 0));
    EXPECT_TRUE(model->deck(0).scratching) << "the press takes hold of the record";
    dragAround(0, 0.6, 0, half);
    play(0.5);
    EXPECT_NEAR(model->deck(0).pos, 10 + kQuarter, 0.02) << "a quarter turn clockwise";
    dragAround(0, 0.6, half, 0);
    dragAround(0, 0.6, 0, -half);
    play(0.5);
    EXPECT_NEAR(model->deck(0).pos, 10 - kQuarter, 0.02) << "half a turn back";
    mouseUp(onPlatter(D, 0.6, -half));
    EXPECT_FALSE(model->deck(0).scratching);
    EXPECT_FALSE(model->deck(0).shared.scratching.load());
    EXPECT_FALSE(model->deck(0).playing) << "a paused deck stays paused";
}

TEST_F(PlatterPointerTest, PressHoldsAPlayingDeckAndReleaseLetsItPlayOn) {
    model->togglePlay(1);
    play(0.2);
    const Layout::DeckLayout& D = layout().decks[1];
    // The inner disc holds the record; the outer ring of a playing deck bends it instead.
    mouseDown({D.jogCenter.x + 0.5 * D.jogRadius, D.jogCenter.y});
    EXPECT_TRUE(model->deck(1).scratching);
    EXPECT_TRUE(model->deck(1).shared.scratching.load());
    play(0.2);
    const double held = model->deck(1).pos;
    play(0.3);
    EXPECT_NEAR(model->deck(1).pos, held, 0.01) << "a still pointer holds the record";
    mouseUp({D.jogCenter.x + 0.5 * D.jogRadius, D.jogCenter.y});
    EXPECT_FALSE(model->deck(1).scratching);
    play(0.5);
    EXPECT_TRUE(model->deck(1).playing);
    EXPECT_GT(model->deck(1).pos, held + 0.3) << "released, it plays on";

    mouseDown({D.jogCenter.x + 0.9 * D.jogRadius, D.jogCenter.y});
    EXPECT_FALSE(model->deck(1).scratching) << "the outer ring does not hold";
    clock += 0.01;
    mouseMove({D.jogCenter.x + 0.9 * D.jogRadius, D.jogCenter.y + 12});
    EXPECT_TRUE(model->deck(1).bending);
    mouseUp({D.jogCenter.x + 0.9 * D.jogRadius, D.jogCenter.y + 12});
}

TEST_F(PointerTest, PanelRowsPressSyncToggleQuantizeAndHalveLoopsWithShift) {
    const Layout::PanelRows rows(layout().decks[0]);
    const double mid = (rows.left + rows.right) / 2;
    click({mid + 10, rows.syncRow});
    EXPECT_TRUE(model->deck(0).sync);
    click({mid - 10, rows.syncRow});
    EXPECT_TRUE(model->deck(0).sync) << "the left half of the sync row is not a sync press";
    const bool quantize = model->quantize();
    click({mid + 10, rows.syncRow + 24});
    EXPECT_NE(model->quantize(), quantize);
    if (rows.bottom - 10 > rows.loopRow + 20) {
        const double beats = model->deck(0).loopBeats;
        click({rows.left + 20, rows.loopRow}, Qt::ShiftModifier);
        EXPECT_EQ(model->deck(0).loopBeats, beats / 2);
        EXPECT_FALSE(model->deck(0).loopOn);
        click({rows.left + 20, rows.loopRow});
        EXPECT_TRUE(model->deck(0).loopOn);
    }
}

TEST_F(PointerTest, TheKeyLockButtonUnderTheTempoSwitchesItsOwnDeck) {
    for (int d = 0; d < 2; ++d) {
        const Layout::PanelRows rows(layout().decks[static_cast<std::size_t>(d)]);
        const Rect& K = rows.keylock;
        // Inside the panel, below the tempo figures and clear of the lamps under them.
        EXPECT_TRUE(layout().decks[static_cast<std::size_t>(d)].panel.contains({K.minX(), K.minY()}));
        EXPECT_GT(K.minY(), rows.tempoRow);
        EXPECT_LT(K.maxY(), rows.syncRow - 10);
        click({K.midX(), K.midY()});
        EXPECT_TRUE(model->deck(d).keylock);
        EXPECT_FALSE(model->deck(1 - d).keylock);
        EXPECT_TRUE(model->deck(d).shared.keylock.load());
        click({K.minX() + 2, K.maxY() - 2});
        EXPECT_FALSE(model->deck(d).keylock);
        click({K.minX() - 4, K.midY()});
        EXPECT_FALSE(model->deck(d).keylock) << "left of the button is not a press";
    }
}

TEST_F(PointerTest, RotateGestureTurnsOnlyKnobs) {
    const auto rotate = [&](Point p, double degrees) {
        QNativeGestureEvent event(Qt::RotateNativeGesture, QPointingDevice::primaryPointingDevice(),
                                  2, QPointF(p.x, p.y), QPointF(p.x, p.y),
                                  view().mapToGlobal(QPointF(p.x, p.y)), degrees, QPointF());
        QApplication::sendEvent(&view(), &event);
    };
    const ControlID eq = ControlID::eqMid(1);
    rotate(layout().decks[1].knobCenters[1], 18);
    EXPECT_NEAR(model->rawValue(eq), 0.5 + 0.1, 1e-9) << "18° clockwise adds a tenth";
    rotate(layout().decks[1].knobCenters[1], -36);
    EXPECT_NEAR(model->rawValue(eq), 0.4, 1e-9);
    const double tempo = model->rawValue(ControlID::tempo(1));
    const Rect cell = layout().decks[1].tempoCell;
    rotate(middle(cell), 90);
    EXPECT_EQ(model->rawValue(ControlID::tempo(1)), tempo);
}

} // namespace
} // namespace padloom::test
