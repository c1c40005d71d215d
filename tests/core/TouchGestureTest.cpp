// Gestures played with scripted fingers through the real model: knob grips and dials,
// platters and sliders, with the model's layout, values, decks and feel.
#include "core/AppModel.h"
#include "support/ModelFixtures.h"
#include "support/SurfaceDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

namespace padloom {
namespace {

using CaptureKind = TouchRouter::Capture::Kind;
using Capture = TouchRouter::Capture;
constexpr double kPi = std::numbers::pi;

class TouchGestureTest : public ::testing::Test {
  protected:
    test::SurfaceDriver pad;
    AppModel& model = *pad.model;
    const double u = pad.u();
    const Layout::DeckLayout& d0 = pad.deck(0);

    double raw(ControlID c) const { return model.rawValue(c); }

    // A short wiggle that stays fresh (under 0.02u of travel) but turns its heading enough
    // to dial the knob a little: eight 1.2-point steps, each turned 20° from the last.
    void wiggle(TouchId id, Point from) {
        Point p = from;
        for (int i = 0; i < 8; ++i) {
            const double a = i * kPi / 9;
            p = p + Vec{1.2 * std::cos(a), 1.2 * std::sin(a)};
            pad.moveTo(id, p);
        }
    }
};

TEST_F(TouchGestureTest, FingersOnTheNeighboursGripTheKnobBetweenAndUndoTheAccidentalDial) {
    const TouchId above = pad.land(d0.knobCenters[0]); // on EQ high's core
    wiggle(above, d0.knobCenters[0]);
    ASSERT_NE(raw(ControlID::eqHigh(0)), 0.5);         // the first finger dialed EQ high a little
    const TouchId below = pad.land(d0.knobCenters[2]); // on EQ low's core
    ASSERT_NEAR(pad.clock - pad.touch(above)->startTime, 0.1, 1e-9);

    const auto grips = pad.router().grips();
    ASSERT_EQ(grips.size(), 1u);
    EXPECT_EQ(grips[0].knob, ControlID::eqMid(0));
    EXPECT_EQ(pad.touch(below)->capture, Capture::grip(ControlID::eqMid(0)));
    EXPECT_EQ(raw(ControlID::eqHigh(0)), 0.5); // undone
    EXPECT_EQ(raw(ControlID::eqLow(0)), 0.5);
    EXPECT_EQ(pad.count(Feedback::grip), 1);
}

TEST_F(TouchGestureTest, AFingerOnAButtonOrSliderNeverGrips) {
    struct Case {
        const char* what;
        Point first;
        Point second;
    };
    const Point faderCore{d0.faderSlot.minX(), d0.faderSlot.minY() + 10};
    const Case cases[] = {
        {"second finger on a fader core below FILTER", d0.knobCenters[3], faderCore},
        {"first finger on the fader, second on FILTER", faderCore, d0.knobCenters[3]},
        {"first finger on PLAY, second on FILTER", d0.buttons[1], d0.knobCenters[3]},
        {"first finger on SYNC, second on FILTER",
         {d0.syncRect.midX(), d0.syncRect.midY()},
         d0.knobCenters[3]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SurfaceDriver p;
        const TouchId a = p.land(c.first);
        const auto before = p.touch(a)->capture;
        ASSERT_LT((c.second - c.first).length(), 0.46 * p.u()); // close enough to pair
        const TouchId b = p.land(c.second, 0.05);
        EXPECT_TRUE(p.router().grips().empty());
        EXPECT_EQ(p.touch(a)->capture, before);
        // The second finger holds what it landed on, as if alone.
        EXPECT_EQ(p.touch(b)->capture.held(), p.layout().control(c.second));
        EXPECT_NE(p.touch(b)->capture.kind, CaptureKind::grip);
        EXPECT_EQ(p.count(Feedback::grip), 0);
    }
}

TEST_F(TouchGestureTest, ALatePartnerOfADialingFingerKeepsTheDialedValue) {
    struct Case {
        const char* what;
        Vec offset;                  // from the dialed knob's centre
        std::optional<Capture> grip; // nothing: no grip, the partner holds its own control
    };
    const Point mid = d0.knobCenters[1];
    const Case cases[] = {
        {"partner on nothing", {0.2 * u, 0}, Capture::grip(ControlID::eqMid(0))},
        {"partner on the same knob", {-0.04 * u, 0}, Capture::grip(ControlID::eqMid(0))},
        {"partner on another knob", d0.knobCenters[2] - mid, std::nullopt},
        {"partner on the platter", Vec{d0.jogCenter.x + 0.9 * d0.jogRadius - mid.x, 0},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SurfaceDriver p;
        const double r = 0.03 * p.u();
        p.model->setRaw(ControlID::eqMid(0), 0.1);
        const TouchId dialer = p.land(mid + Vec{r, 0});
        p.swing(dialer, mid, r, 0, kPi, 100); // a second of dialing
        const double dialed = p.model->rawValue(ControlID::eqMid(0));
        ASSERT_GT(dialed, 0.5);
        const TouchId partner = p.land(mid + c.offset);
        EXPECT_EQ(p.model->rawValue(ControlID::eqMid(0)), dialed);
        if (c.grip) {
            EXPECT_EQ(p.touch(partner)->capture, *c.grip);
            EXPECT_EQ(p.touch(dialer)->capture, *c.grip);
        } else {
            EXPECT_TRUE(p.router().grips().empty());
            EXPECT_EQ(p.touch(dialer)->capture, Capture::knob(ControlID::eqMid(0)));
            EXPECT_EQ(p.touch(partner)->capture.held(), p.layout().control(mid + c.offset));
        }
    }
}

TEST_F(TouchGestureTest, AGripSurvivorDialsOnlyAfterTheLandingSlopAgain) {
    model.touchFeel.landingSlop = 0.02; // 11.5 points
    const Point mid = d0.knobCenters[1];
    const TouchId upper = pad.land(mid + Vec{0, -0.1 * u});
    const TouchId lower = pad.land(mid + Vec{0, 0.1 * u});
    ASSERT_EQ(pad.router().grips().size(), 1u);
    pad.wait(0.5);
    pad.lift(upper);
    const auto* survivor = pad.touch(lower);
    ASSERT_EQ(survivor->capture, Capture::knob(ControlID::eqMid(0)));
    EXPECT_FALSE(survivor->engaged);

    // A curling move of 9.6 points would dial an engaged finger, but the survivor has not
    // yet covered the slop.
    const Point start = survivor->pos;
    wiggle(lower, start);
    EXPECT_EQ(raw(ControlID::eqMid(0)), 0.5);
    EXPECT_FALSE(pad.touch(lower)->engaged);
    // Curling on past 11.5 points it engages and dials.
    pad.swing(lower, start + Vec{0, -0.03 * u}, 0.03 * u, kPi / 2, kPi / 2 + kPi, 30);
    EXPECT_TRUE(pad.touch(lower)->engaged);
    EXPECT_NE(raw(ControlID::eqMid(0)), 0.5);
}

TEST_F(TouchGestureTest, AThirdFingerBesideAGripHoldsNothing) {
    model.install(0, test::makeTrack(30)); // so that a held platter would scratch
    const Point mid = d0.knobCenters[1];
    const TouchId upper = pad.land(d0.knobCenters[0]);
    const TouchId lower = pad.land(d0.knobCenters[2]);
    ASSERT_EQ(pad.router().grips().size(), 1u);
    const auto pulses = pad.pulses.size();

    // Within 0.34u of the grip's midpoint: nothing, even on a platter.
    const TouchId third = pad.land(mid + Vec{-0.33 * u, 0});
    EXPECT_EQ(pad.touch(third)->capture, Capture::none());
    EXPECT_EQ(pad.pulses.size(), pulses);
    pad.wait(0.1);
    pad.frame();
    pad.push(third, mid + Vec{-0.33 * u, 0}, {0, 0.1 * u}, 5);
    EXPECT_FALSE(model.deck(0).scratching);
    pad.lift(third);
    // Beyond it the platter is taken as usual.
    const TouchId fourth = pad.land(mid + Vec{-0.35 * u, 0});
    EXPECT_EQ(pad.touch(fourth)->capture, Capture::jog(0));
    pad.lift(fourth);

    // The grip is undisturbed and still twists.
    ASSERT_EQ(pad.router().grips().size(), 1u);
    EXPECT_EQ(pad.touch(upper)->capture, Capture::grip(ControlID::eqMid(0)));
    EXPECT_EQ(pad.touch(lower)->capture, Capture::grip(ControlID::eqMid(0)));
    const Point pivot = d0.knobCenters[2];
    const double arm = (d0.knobCenters[0] - pivot).length();
    pad.swing(upper, pivot, arm, -kPi / 2, -kPi / 2 + kPi / 8, 10);
    EXPECT_NEAR(raw(ControlID::eqMid(0)), 0.5 + (kPi / 8) * 1.5 / (3 * kPi / 2), 1e-9);
}

TEST_F(TouchGestureTest, AFullCircleDialsByTheGainWhateverItsSize) {
    struct Case {
        double radius; // units
        double gain;
        int direction; // 1 clockwise
    };
    const Case cases[] = {
        {0.01, 0.3, 1}, {0.03, 0.3, 1}, {0.1, 0.3, 1}, {0.03, 0.35, -1}, {0.1, 0.35, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius << "u, gain " << c.gain
                                        << (c.direction > 0 ? ", clockwise" : ", anticlockwise"));
        test::SurfaceDriver p;
        p.model->touchFeel.dialGain = c.gain;
        const ControlID knob = ControlID::eqHigh(0);
        p.model->setRaw(knob, c.direction > 0 ? 0.02 : 0.98); // room for two circles
        const Point centre = p.deck(0).knobCenters[0];
        const double r = c.radius * p.u();
        const TouchId f = p.land(centre + Vec{r, 0});
        const double turn = 2 * kPi * c.direction;
        p.swing(f, centre, r, 0, turn, 90);
        const double afterFirst = p.model->rawValue(knob);
        p.swing(f, centre, r, turn, 2 * turn, 90);
        const double change = p.model->rawValue(knob) - afterFirst;
        EXPECT_NEAR(change, c.direction * 2 * kPi * c.gain / (3 * kPi / 2), 1e-6);

        // A report of the same position changes nothing.
        const double now = p.model->rawValue(knob);
        p.moveTo(f, p.touch(f)->pos);
        EXPECT_EQ(p.model->rawValue(knob), now);
    }
}

// Platters need a track: without one the model ignores scratching.
class PlatterGestureTest : public TouchGestureTest {
  protected:
    void SetUp() override {
        model.install(0, test::makeTrack(30));
        model.install(1, test::makeTrack(30));
    }
    double accum(int d) const { return model.deck(d).shared.scratchAccum.load(); }
};

TEST_F(PlatterGestureTest, AFingerTakesThePlatterAfterResting60MsOrMovingAtOnce) {
    const Point p = d0.jogCenter + Vec{40, 0};
    const TouchId rester = pad.land(p);
    pad.wait(0.05);
    pad.frame();
    EXPECT_FALSE(model.deck(0).scratching);
    EXPECT_EQ(pad.count(Feedback::grab), 0);
    pad.wait(0.02);
    pad.frame();
    EXPECT_TRUE(model.deck(0).scratching);
    EXPECT_TRUE(model.deck(0).shared.scratching.load());
    EXPECT_EQ(pad.count(Feedback::grab), 1);
    pad.lift(rester);
    EXPECT_FALSE(model.deck(0).scratching);

    const TouchId mover = pad.land(p);
    pad.moveTo(mover, p + Vec{0, 0.005 * u});
    EXPECT_FALSE(model.deck(0).scratching);
    pad.moveTo(mover, p + Vec{0, 0.007 * u}); // 0.007u, 20 ms after landing
    EXPECT_TRUE(model.deck(0).scratching);
    EXPECT_EQ(pad.count(Feedback::grab), 2);
}

TEST_F(PlatterGestureTest, OnlyTheFirstOfTwoFingersDrivesThePlatter) {
    const Point a = d0.jogCenter + Vec{60, 0};
    const Point b = d0.jogCenter + Vec{-60, 0};
    const TouchId first = pad.land(a);
    const TouchId second = pad.land(b, 0.01);
    pad.wait(0.1);
    pad.frame();
    ASSERT_TRUE(model.deck(0).scratching);

    const double start = accum(0);
    pad.moveTo(second, b + Vec{0, 20});
    EXPECT_EQ(accum(0), start);
    pad.moveTo(first, a + Vec{0, 20});
    EXPECT_GT(accum(0), start); // down on the right side: clockwise, forward

    pad.lift(first);
    EXPECT_TRUE(model.deck(0).scratching); // the second finger still holds it
    pad.lift(second);
    EXPECT_FALSE(model.deck(0).scratching);
}

TEST_F(PlatterGestureTest, AStepThroughTheCentreTurnsThePlatterOnlyALittle) {
    const Point c = d0.jogCenter;
    const double core = 0.15 * d0.jogRadius;
    const TouchId f = pad.land(c + Vec{-5, -3});
    pad.wait(0.1);
    pad.frame();
    const double start = accum(0);
    pad.moveTo(f, c + Vec{5, -3});
    // The step's midpoint is 3 points from the centre; the floor on the radius keeps the
    // turn to cross / (0.15R)², well under |delta| / (0.15R).
    const double turn = 30 / (core * core);
    EXPECT_NEAR(accum(0) - start, turn / (2 * kPi) * 1.8, 1e-12);
    EXPECT_LE(turn, 10 / core);
}

TEST_F(PlatterGestureTest, TheRingBendsAPlayingDeckAndScratchesAStoppedOne) {
    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        test::SurfaceDriver p;
        p.model->install(0, test::makeTrack(30));
        if (playing) p.model->togglePlay(0);
        const auto& deck = p.model->deck(0);
        const Point ring = p.deck(0).jogCenter + Vec{0.9 * p.deck(0).jogRadius, 0};
        const TouchId f = p.land(ring);
        EXPECT_EQ(p.touch(f)->capture, playing ? Capture::ring(0) : Capture::jog(0));
        EXPECT_EQ(p.count(Feedback::grab), playing ? 1 : 0);
        p.moveTo(f, ring + Vec{0, 2}); // under the platter's engage travel
        EXPECT_EQ(deck.bending, playing);
        EXPECT_EQ(deck.shared.bend.load() > 0, playing);
        EXPECT_FALSE(deck.scratching);
        if (playing) {
            EXPECT_EQ(deck.lastBendTime, p.model->time);
        }
        p.lift(f);
        EXPECT_EQ(deck.lastBendTime, 0);
    }
}

TEST_F(TouchGestureTest, SlidersTravelByTheSlotOrByTheTaughtFeel) {
    struct Case {
        const char* what;
        ControlID control;
        std::optional<double> faderTravel, crossTravel;
        Vec push; // finger travel after the contact engaged
        double change;
    };
    const auto& l = pad.layout();
    const double slot = d0.faderSlot.height();
    const Case cases[] = {
        {"fader, slot", ControlID::fader(0), {}, {}, {0, -0.5 * slot}, 0.5},
        {"fader, taught 0.3", ControlID::fader(0), 0.3, {}, {0, -0.15 * u}, 0.5},
        {"fader, taught 0.3, slot length",
         ControlID::fader(0),
         0.3,
         {},
         {0, -slot},
         slot / (0.3 * u)},
        {"fader down, slot", ControlID::fader(0), {}, 0.5, {0, 0.25 * slot}, -0.25},
        {"crossfader, slot",
         ControlID::crossfader(),
         {},
         {},
         {0.25 * l.crossSlot.width(), 0},
         0.25},
        {"crossfader, taught 0.5", ControlID::crossfader(), 0.3, 0.5, {0.1 * u, 0}, 0.2},
        {"tempo, down raises",
         ControlID::tempo(0),
         0.3,
         0.5,
         {0, 0.1 * d0.tempoSlot.height()},
         0.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SurfaceDriver p;
        p.model->touchFeel.faderTravel = c.faderTravel;
        p.model->touchFeel.crossTravel = c.crossTravel;
        p.model->setRaw(c.control, 0.4);
        const auto& deck = p.deck(0);
        const Point at = c.control.kind == ControlID::Kind::fader
                             ? Point{deck.faderSlot.minX(), deck.faderSlot.midY()}
                         : c.control.kind == ControlID::Kind::tempo
                             ? Point{deck.tempoSlot.minX(), deck.tempoSlot.midY()}
                             : Point{p.layout().crossSlot.midX(), p.layout().crossSlot.minY()};
        const TouchId f = p.land(at);
        ASSERT_EQ(p.touch(f)->capture, Capture::slide(c.control));
        // The first step past the slop engages the contact; measure from there.
        const Point engagedAt = at + c.push * (0.01 * u / c.push.length());
        p.moveTo(f, engagedAt);
        ASSERT_TRUE(p.touch(f)->engaged);
        const double from = p.model->rawValue(c.control);
        p.push(f, engagedAt, c.push, 5);
        EXPECT_NEAR(p.model->rawValue(c.control) - from, c.change, 1e-9);
    }
}

} // namespace
} // namespace padloom
