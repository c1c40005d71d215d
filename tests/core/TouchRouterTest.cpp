#include "core/TouchRouter.h"
#include "support/FakeRouterHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace padloom {
namespace {

using Strings = std::vector<std::string>;
using Kind = TouchRouter::Kind;
using CaptureKind = TouchRouter::Capture::Kind;

const TouchId kF1 = TouchId::finger(1);
const TouchId kF2 = TouchId::finger(2);
const TouchId kF3 = TouchId::finger(3);
const TouchId kMouse = TouchId::mouse();

// Moves a contact in `steps` equal steps over `seconds`, starting at `t0`.
void dragContact(TouchRouter& r, TouchId id, Point from, Vec by, int steps, double t0,
                 double seconds) {
    for (int i = 1; i <= steps; ++i) {
        r.moved(id, from + by * (static_cast<double>(i) / steps), t0 + seconds * i / steps);
    }
}

class TouchRouterTest : public ::testing::Test {
  protected:
    FakeRouterHost host;
    TouchRouter router{host};
    const Layout& l = host.layoutValue;
    const double u = l.unit;
    const Layout::DeckLayout& d0 = l.decks[0];

    Point faderPoint() const { return {d0.faderSlot.minX(), d0.faderSlot.midY()}; }

    const TouchRouter::Touch* touch(TouchId id) const {
        for (const auto& t : router.touches()) {
            if (t.id == id) return &t;
        }
        return nullptr;
    }

    void drag(TouchId id, Point from, Vec by, int steps, double t0, double seconds) {
        dragContact(router, id, from, by, steps, t0, seconds);
    }
};

TEST_F(TouchRouterTest, ButtonIsPressedOnLandingAndReleasedOnLift) {
    router.began(kF1, d0.buttons[1], 0, Kind::finger);
    EXPECT_EQ(host.calls, Strings{"buttonDown play(0)"});
    EXPECT_EQ(host.feedback, std::vector<Feedback>{Feedback::press});
    EXPECT_TRUE(router.isActive(ControlID::play(0)));

    router.moved(kF1, d0.buttons[1] + Vec{3, 0}, 0.1); // moving does nothing to a button
    router.ended(kF1, 0.5);
    EXPECT_EQ(host.calls, (Strings{"buttonDown play(0)", "buttonUp play(0)"}));
    EXPECT_FALSE(router.isActive(ControlID::play(0)));
    EXPECT_TRUE(router.touches().empty());
}

TEST_F(TouchRouterTest, PointerPressesButtonsWithoutHaptics) {
    router.began(kMouse, d0.buttons[0], 0, Kind::pointer);
    router.ended(kMouse, 0.1);
    EXPECT_EQ(host.calls, (Strings{"buttonDown cue(0)", "buttonUp cue(0)"}));
    EXPECT_TRUE(host.feedback.empty());
}

TEST_F(TouchRouterTest, CaptureAndHapticByLandingPlace) {
    struct Case {
        const char* what;
        Point p;
        CaptureKind capture;
        std::optional<Feedback> haptic;
    };
    const Case cases[] = {
        {"platter", d0.jogCenter, CaptureKind::jog, std::nullopt},
        {"knob", d0.knobCenters[2], CaptureKind::knob, Feedback::grab},
        {"fader", faderPoint(), CaptureKind::slide, Feedback::grab},
        {"tempo", {d0.tempoSlot.minX(), d0.tempoSlot.midY()}, CaptureKind::slide, Feedback::grab},
        {"crossfader",
         {l.crossSlot.midX(), l.crossSlot.minY()},
         CaptureKind::slide,
         Feedback::grab},
        {"sync", {d0.syncRect.midX(), d0.syncRect.midY()}, CaptureKind::button, Feedback::press},
        {"gap", {d0.jogCenter.x, l.surface.minY() + 1}, CaptureKind::none, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRouterHost h;
        TouchRouter r(h);
        r.began(kF1, c.p, 0, Kind::finger);
        ASSERT_EQ(r.touches().size(), 1u);
        EXPECT_EQ(r.touches()[0].capture.kind, c.capture);
        EXPECT_FALSE(r.touches()[0].engaged);
        EXPECT_EQ(h.feedback.empty(), !c.haptic.has_value());
        if (c.haptic) {
            EXPECT_EQ(h.feedback.at(0), *c.haptic);
        }
    }
}

TEST_F(TouchRouterTest, SlidersAndKnobsRememberTheirLandingValue) {
    host.raw[ControlID::fader(0)] = 0.7;
    router.began(kF1, faderPoint(), 0, Kind::finger);
    router.began(kF2, d0.knobCenters[3], 0, Kind::finger);
    EXPECT_EQ(touch(kF1)->startValue, 0.7);
    EXPECT_EQ(touch(kF2)->capture, TouchRouter::Capture::knob(ControlID::filter(0)));
    EXPECT_EQ(touch(kF2)->startValue, 0.5);
}

TEST_F(TouchRouterTest, BeganWithALiveIdentityEndsTheOldContactFirst) {
    router.began(kF1, d0.buttons[1], 0, Kind::finger);
    router.began(kF1, d0.buttons[0], 0.2, Kind::finger);
    EXPECT_EQ(host.calls, (Strings{"buttonDown play(0)", "buttonUp play(0)", "buttonDown cue(0)"}));
    ASSERT_EQ(router.touches().size(), 1u);
    EXPECT_EQ(router.touches()[0].startTime, 0.2);

    // A held platter is let go before the identity starts afresh.
    router.began(kF2, d0.jogCenter, 1.0, Kind::finger);
    router.tick(1.1);
    router.began(kF2, d0.jogCenter, 1.2, Kind::finger);
    EXPECT_EQ(host.callsStarting("scratch"), (Strings{"scratchBegin 0", "scratchEnd 0"}));
    EXPECT_FALSE(touch(kF2)->engaged);
}

TEST_F(TouchRouterTest, UnchangedMoveIsIgnoredEntirely) {
    // The pointer holds the platter engaged from the start, so its moves scratch at once.
    router.began(kMouse, d0.jogCenter + Vec{50, 0}, 0, Kind::pointer);
    router.moved(kMouse, d0.jogCenter + Vec{50, 0}, 0.5);
    EXPECT_TRUE(host.callsStarting("scratchMove").empty());
    EXPECT_EQ(touch(kMouse)->lastTime, 0);

    router.moved(kMouse, d0.jogCenter + Vec{50, 10}, 1.0);
    ASSERT_EQ(host.dts.size(), 1u);
    EXPECT_DOUBLE_EQ(host.dts[0], 1.0);   // dt spans both events
    EXPECT_GT(host.scratchSeconds[0], 0); // moving down on the right side turns clockwise
}

TEST_F(TouchRouterTest, PointerPressOnTheInnerPlatterTakesHoldAtOnce) {
    router.began(kMouse, d0.jogCenter + Vec{0, -0.5 * d0.jogRadius}, 0, Kind::pointer);
    EXPECT_EQ(host.callsStarting("scratch"), (Strings{"scratchBegin 0"}));
    router.ended(kMouse, 0.1);
    EXPECT_EQ(host.callsStarting("scratch"), (Strings{"scratchBegin 0", "scratchEnd 0"}));
}

TEST_F(TouchRouterTest, IdentitiesNotHeldAreIgnored) {
    router.began(kF1, faderPoint(), 0, Kind::finger);
    const auto before = router.touches()[0].pos;
    router.moved(kF2, faderPoint() + Vec{0, -50}, 0.1);
    router.ended(kF3, 0.2);
    router.ended(kMouse, 0.2);
    EXPECT_TRUE(host.calls.empty());
    ASSERT_EQ(router.touches().size(), 1u);
    EXPECT_EQ(router.touches()[0].pos, before);
}

TEST_F(TouchRouterTest, ATapRestoresTheLandingValue) {
    // A 0.2 s touch that travelled 0.02u is a tap, even though it nudged the knob.
    router.began(kF1, faderPoint(), 0, Kind::finger);
    drag(kF1, faderPoint(), {0, -0.02 * u}, 4, 0, 0.15);
    ASSERT_LT(host.rawValue(ControlID::fader(0)), 1.0 + 1e-12);
    host.raw[ControlID::fader(0)] = 0.93; // wherever the nudge left it
    host.calls.clear();
    router.ended(kF1, 0.2);
    EXPECT_EQ(host.calls, Strings{"setRaw fader(0) 1.000"});
    ASSERT_TRUE(router.lastTap().has_value());
    EXPECT_EQ(router.lastTap()->control, ControlID::fader(0));
}

TEST_F(TouchRouterTest, ATapThatMovedNothingSetsNothing) {
    router.began(kF1, d0.knobCenters[0], 0, Kind::finger);
    router.ended(kF1, 0.1);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(TouchRouterTest, DoubleTapSetsTheDefault) {
    struct Case {
        Point p;
        ControlID id;
        double start;
        const char* expected;
    };
    const Case cases[] = {
        {d0.knobCenters[1], ControlID::eqMid(0), 0.8, "setRaw eqMid(0) 0.500"},
        {faderPoint(), ControlID::fader(0), 0.2, "setRaw fader(0) 1.000"},
        {{l.crossSlot.midX(), l.crossSlot.minY()},
         ControlID::crossfader(),
         0.1,
         "setRaw crossfader 0.500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id.text());
        FakeRouterHost h;
        TouchRouter r(h);
        h.raw[c.id] = c.start;
        r.began(kF1, c.p, 0, Kind::finger);
        r.ended(kF1, 0.1);
        r.began(kF1, c.p, 0.3, Kind::finger);
        r.ended(kF1, 0.4);
        EXPECT_EQ(h.calls, Strings{c.expected});
        EXPECT_FALSE(r.lastTap().has_value());
    }
}

TEST_F(TouchRouterTest, TapsTooFarApartOrOnDifferentControlsAreSingle) {
    host.raw[ControlID::eqHigh(0)] = 0.8;
    router.began(kF1, d0.knobCenters[0], 0, Kind::finger);
    router.ended(kF1, 0.1);
    router.began(kF1, d0.knobCenters[0], 0.5, Kind::finger);
    router.ended(kF1, 0.6); // 0.5 s after the first tap
    EXPECT_TRUE(host.calls.empty());

    router.began(kF1, d0.knobCenters[1], 0.7, Kind::finger);
    router.ended(kF1, 0.8);
    EXPECT_TRUE(host.calls.empty());
    ASSERT_TRUE(router.lastTap().has_value());
    EXPECT_EQ(router.lastTap()->control, ControlID::eqMid(0));
    EXPECT_EQ(router.lastTap()->time, 0.8);
}

TEST_F(TouchRouterTest, LongTouchIsNotATapAndLeavesLastTapAlone) {
    router.began(kF1, d0.knobCenters[0], 0, Kind::finger);
    router.ended(kF1, 0.1);
    router.began(kF1, d0.knobCenters[0], 0.15, Kind::finger);
    router.ended(kF1, 0.45); // held 0.3 s
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(router.lastTap()->time, 0.1);
}

TEST_F(TouchRouterTest, SlowLiftIsCorrectedFastLiftIsNot) {
    // Push the fader down steadily, then creep for the last 0.1 s before lifting.
    for (const bool slowEnd : {true, false}) {
        SCOPED_TRACE(slowEnd ? "slow" : "fast");
        FakeRouterHost h;
        TouchRouter r(h);
        const Point p = faderPoint();
        r.began(kF1, p, 0, Kind::finger);
        dragContact(r, kF1, p, {0, 0.1 * u}, 20, 0, 0.5); // 0.2u/s: well past a tap
        const Point mid = p + Vec{0, 0.1 * u};
        const double endSpeed = slowEnd ? 0.05 * u : 2.0 * u; // per second
        dragContact(r, kF1, mid, {0, endSpeed * 0.1}, 5, 0.5, 0.1);
        // Lifting at 0.6 looks back to 0.53: the newest sample by then is the one at 0.52.
        const auto& trail = r.touches()[0].trail;
        ASSERT_EQ(trail.size(), 25u);
        ASSERT_NEAR(trail[20].time, 0.52, 1e-12);
        const double atCutoff = trail[20].value;
        const double beforeLift = h.rawValue(ControlID::fader(0));
        r.ended(kF1, 0.6);
        if (slowEnd) {
            EXPECT_NEAR(h.rawValue(ControlID::fader(0)), atCutoff, 1e-12);
            EXPECT_NE(atCutoff, beforeLift);
        } else {
            EXPECT_EQ(h.rawValue(ControlID::fader(0)), beforeLift);
        }
    }
}

TEST_F(TouchRouterTest, TrailKeepsTheNewest40Samples) {
    router.began(kMouse, faderPoint(), 0, Kind::pointer);
    drag(kMouse, faderPoint(), {0, -0.1 * u}, 50, 0, 1.0);
    const auto& trail = touch(kMouse)->trail;
    ASSERT_EQ(trail.size(), TouchRouter::kTrailLength);
    EXPECT_DOUBLE_EQ(trail.back().time, 1.0);
    EXPECT_DOUBLE_EQ(trail.front().time, 11.0 / 50);
}

TEST_F(TouchRouterTest, ReconcileEndsMissingFingersButNeverThePointer) {
    router.began(kF1, d0.buttons[0], 0, Kind::finger);
    router.began(kF2, d0.buttons[1], 0, Kind::finger);
    router.began(kMouse, l.decks[1].buttons[1], 0, Kind::pointer);
    host.calls.clear();
    router.reconcile({kF1}, 1.0);
    EXPECT_EQ(host.calls, Strings{"buttonUp play(0)"});
    ASSERT_EQ(router.touches().size(), 2u);
    EXPECT_TRUE(touch(kF1));
    EXPECT_TRUE(touch(kMouse));

    router.reconcile({}, 2.0);
    EXPECT_EQ(host.calls, (Strings{"buttonUp play(0)", "buttonUp cue(0)"}));
    ASSERT_EQ(router.touches().size(), 1u);
    EXPECT_EQ(router.touches()[0].id, kMouse);
}

TEST_F(TouchRouterTest, RestingFingerTakesThePlatterAfter60Ms) {
    router.began(kF1, d0.jogCenter + Vec{20, 0}, 0, Kind::finger);
    router.tick(0.05);
    EXPECT_TRUE(host.calls.empty());
    router.tick(0.07);
    EXPECT_EQ(host.calls, Strings{"scratchBegin 0"});
    EXPECT_EQ(host.feedback, std::vector<Feedback>{Feedback::grab});
    router.tick(0.2); // only once
    router.ended(kF1, 0.3);
    EXPECT_EQ(host.calls, (Strings{"scratchBegin 0", "scratchEnd 0"}));
}

TEST_F(TouchRouterTest, MovingFingerTakesThePlatterAtOnce) {
    const Point p = d0.jogCenter + Vec{60, 0};
    router.began(kF1, p, 0, Kind::finger);
    router.moved(kF1, p + Vec{0, 0.005 * u}, 0.01);
    EXPECT_TRUE(host.calls.empty());
    router.moved(kF1, p + Vec{0, 0.007 * u}, 0.02);
    EXPECT_EQ(host.calls, (Strings{"scratchBegin 0", "scratchMove 0"}));
}

TEST_F(TouchRouterTest, OnlyTheFirstFingerDrivesAPlatterAndTheLastReleasesIt) {
    const Point a = d0.jogCenter + Vec{60, 0};
    const Point b = d0.jogCenter + Vec{-60, 0};
    router.began(kF1, a, 0, Kind::finger);
    router.began(kF2, b, 0.01, Kind::finger);
    router.tick(0.1);
    host.calls.clear();
    router.moved(kF2, b + Vec{0, 20}, 0.12);
    EXPECT_TRUE(host.calls.empty());
    router.moved(kF1, a + Vec{0, 20}, 0.13);
    EXPECT_EQ(host.calls, Strings{"scratchMove 0"});
    router.ended(kF1, 0.2);
    EXPECT_EQ(host.calls, Strings{"scratchMove 0"});
    router.ended(kF2, 0.3);
    EXPECT_EQ(host.calls, (Strings{"scratchMove 0", "scratchEnd 0"}));
}

TEST_F(TouchRouterTest, OuterRingOfAPlayingDeckBends) {
    const Point outer = d0.jogCenter + Vec{0.9 * d0.jogRadius, 0};
    router.began(kF1, outer, 0, Kind::finger); // stopped deck: the platter
    EXPECT_EQ(touch(kF1)->capture.kind, CaptureKind::jog);
    router.ended(kF1, 0.01);

    host.playing[0] = true;
    host.calls.clear();
    router.began(kF1, outer, 1, Kind::finger);
    EXPECT_EQ(touch(kF1)->capture.kind, CaptureKind::ring);
    EXPECT_TRUE(router.isActive(ControlID::jog(0)));
    router.moved(kF1, outer + Vec{0, 1}, 1.01);
    EXPECT_EQ(host.calls, Strings{"bend 0"});
    router.ended(kF1, 1.1);
    EXPECT_EQ(host.calls, (Strings{"bend 0", "clearBendTime 0"}));
}

TEST_F(TouchRouterTest, SliderActsOnlyPastTheLandingSlop) {
    const Point p = faderPoint();
    router.began(kF1, p, 0, Kind::finger);
    drag(kF1, p, {0, -0.0039 * u}, 3, 0, 0.3);
    EXPECT_TRUE(host.calls.empty());
    router.moved(kF1, p + Vec{0, -0.1 * u}, 0.4);
    EXPECT_EQ(host.callsStarting("setRaw").size(), 1u);
}

TEST_F(TouchRouterTest, FaderTravelFollowsTheSlotOrTheTaughtFeel) {
    // Unset: the drawn slot (0.155u) covers the full range.
    router.slide(ControlID::fader(0), 0, 0.155 * u / 2);
    EXPECT_NEAR(host.rawValue(ControlID::fader(0)), 0.5, 1e-9);
    host.feelValue.faderTravel = 0.3;
    router.slide(ControlID::fader(0), 0, -0.15 * u);
    EXPECT_NEAR(host.rawValue(ControlID::fader(0)), 1.0, 1e-9);
    // Tempo rises as the finger moves down; the crossfader follows the finger right.
    router.slide(ControlID::tempo(1), 5, 0.1 * l.decks[1].tempoSlot.height());
    EXPECT_NEAR(host.rawValue(ControlID::tempo(1)), 0.6, 1e-9);
    router.slide(ControlID::crossfader(), -0.25 * l.crossSlot.width(), 9);
    EXPECT_NEAR(host.rawValue(ControlID::crossfader()), 0.25, 1e-9);
    router.slide(ControlID::eqLow(0), 3, -0.04 * u);
    EXPECT_NEAR(host.rawValue(ControlID::eqLow(0)), 0.6, 1e-9);
    host.calls.clear();
    router.slide(ControlID::play(0), 10, 10);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(TouchRouterTest, ThirdFingerBesideAGripHoldsNothing) {
    router.began(kF1, d0.knobCenters[1] + Vec{0, -0.1 * u}, 0, Kind::finger);
    router.began(kF2, d0.knobCenters[1] + Vec{0, 0.1 * u}, 0.05, Kind::finger);
    ASSERT_EQ(router.grips().size(), 1u);
    host.feedback.clear();
    router.began(kF3, d0.knobCenters[1] + Vec{0.3 * u, 0}, 0.1, Kind::finger);
    EXPECT_EQ(touch(kF3)->capture.kind, CaptureKind::none);
    EXPECT_TRUE(host.feedback.empty());
    ASSERT_EQ(router.grips().size(), 1u);
    EXPECT_EQ(touch(kF1)->capture, TouchRouter::Capture::grip(ControlID::eqMid(0)));
}

TEST_F(TouchRouterTest, FingersOnTheNeighboursGripTheKnobBetweenAndUndoTheDial) {
    host.raw[ControlID::eqHigh(0)] = 0.3;
    router.began(kF1, d0.knobCenters[0], 0, Kind::finger);
    host.raw[ControlID::eqHigh(0)] = 0.34; // the first finger's accidental dial
    router.began(kF2, d0.knobCenters[2], 0.1, Kind::finger);
    EXPECT_EQ(host.calls, Strings{"setRaw eqHigh(0) 0.300"});
    const auto grips = router.grips();
    ASSERT_EQ(grips.size(), 1u);
    EXPECT_EQ(grips[0].knob, ControlID::eqMid(0));
    EXPECT_EQ(host.feedback.back(), Feedback::grip);
    EXPECT_TRUE(touch(kF1)->engaged);
    EXPECT_TRUE(touch(kF2)->engaged);
}

TEST_F(TouchRouterTest, NoGripBesideAButtonOrOnAFaderCore) {
    router.began(kF1, d0.buttons[0], 0, Kind::finger);
    router.began(kF2, d0.buttons[0] + Vec{0.1 * u, 0}, 0.05, Kind::finger);
    EXPECT_TRUE(router.grips().empty());

    FakeRouterHost h;
    TouchRouter r(h);
    r.began(kF1, d0.knobCenters[3], 0, Kind::finger);
    r.began(kF2, faderPoint(), 0.05, Kind::finger);
    EXPECT_TRUE(r.grips().empty());
    EXPECT_EQ(r.touches()[1].capture.kind, CaptureKind::slide);
}

TEST_F(TouchRouterTest, TwistTurnsTheKnobAboutThePartner) {
    host.feelValue.twistGain = 1.0;
    const Point c = d0.knobCenters[1];
    router.began(kF1, c + Vec{0, -0.1 * u}, 0, Kind::finger);
    router.began(kF2, c + Vec{0, 0.1 * u}, 0.05, Kind::finger);
    const double start = host.rawValue(ControlID::eqMid(0));
    // Swing the first finger a quarter turn clockwise about the second, in small steps.
    const Point pivot = c + Vec{0, 0.1 * u};
    const double arm = 0.2 * u;
    for (int i = 1; i <= 30; ++i) {
        const double a = -std::numbers::pi / 2 + (std::numbers::pi / 4) * i / 30;
        router.moved(kF1, pivot + Vec{arm * std::cos(a), arm * std::sin(a)}, 0.1 + i * 0.01);
    }
    // π/4 of turn at gain 1 is (π/4)/(3π/2) = 1/6 of the range.
    EXPECT_NEAR(host.rawValue(ControlID::eqMid(0)) - start, 1.0 / 6, 1e-9);
}

TEST_F(TouchRouterTest, TwistStepNearThePartnerChangesNothing) {
    const Point c = d0.knobCenters[1];
    const Point pivot = c + Vec{0, 0.1 * u};
    router.began(kF1, c + Vec{0, -0.1 * u}, 0, Kind::finger);
    router.began(kF2, pivot, 0.05, Kind::finger);
    host.calls.clear();
    router.moved(kF1, pivot + Vec{0.5, 0.5}, 0.1);    // lands within 1 point of the partner
    router.moved(kF1, pivot + Vec{0, -0.2 * u}, 0.2); // and leaves again
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(TouchRouterTest, LatePartnerOfADialingFingerKeepsTheDialedValue) {
    const Point c = d0.knobCenters[1];
    const double radius = 0.03 * u;
    router.began(kF1, c + Vec{radius, 0}, 0, Kind::finger);
    for (int i = 1; i <= 60; ++i) {
        const double a = 2 * std::numbers::pi * i / 90;
        router.moved(kF1, c + Vec{radius * std::cos(a), radius * std::sin(a)}, i / 60.0);
    }
    const double dialed = host.rawValue(ControlID::eqMid(0));
    ASSERT_GT(dialed, 0.6);
    host.calls.clear();
    // Lands on no control's core, 0.2u away: the pair grips the dialed knob, no undo.
    router.began(kF2, touch(kF1)->pos + Vec{0.2 * u, 0}, 1.1, Kind::finger);
    EXPECT_EQ(touch(kF2)->capture, TouchRouter::Capture::grip(ControlID::eqMid(0)));
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.rawValue(ControlID::eqMid(0)), dialed);
}

TEST_F(TouchRouterTest, SlowLiftOfAGripFingerRestoresTheValueBeforeTheLift) {
    const Point c = d0.knobCenters[1];
    const Point pivot = c + Vec{0, 0.1 * u};
    const double arm = 0.2 * u;
    auto onArm = [&](double a) { return pivot + Vec{arm * std::cos(a), arm * std::sin(a)}; };
    router.began(kF1, onArm(-std::numbers::pi / 2), 0, Kind::finger);
    router.began(kF2, pivot, 0.05, Kind::finger);
    double a = -std::numbers::pi / 2;
    for (int i = 1; i <= 20; ++i)
        router.moved(kF1, onArm(a += 0.04), 0.1 + i * 0.025);
    for (int j = 1; j <= 5; ++j)
        router.moved(kF1, onArm(a += 0.002), 0.6 + j * 0.02);
    const auto& trail = touch(kF1)->trail;
    ASSERT_EQ(trail.size(), 25u);
    ASSERT_NEAR(trail[20].time, 0.62, 1e-12); // the newest sample at or before 0.7 - 0.07
    const double before = trail[20].value;
    ASSERT_NE(host.rawValue(ControlID::eqMid(0)), before);
    router.ended(kF1, 0.7);
    EXPECT_NEAR(host.rawValue(ControlID::eqMid(0)), before, 1e-12);
}

TEST_F(TouchRouterTest, GripSurvivorDialsOnlyAfterTheSlopAgain) {
    const Point c = d0.knobCenters[1];
    router.began(kF1, c + Vec{0, -0.1 * u}, 0, Kind::finger);
    router.began(kF2, c + Vec{0, 0.1 * u}, 0.05, Kind::finger);
    router.ended(kF1, 1.0);
    const auto* survivor = touch(kF2);
    ASSERT_TRUE(survivor);
    EXPECT_EQ(survivor->capture, TouchRouter::Capture::knob(ControlID::eqMid(0)));
    EXPECT_FALSE(survivor->engaged);
    EXPECT_EQ(survivor->travel, 0);
    EXPECT_TRUE(router.grips().empty());
}

TEST_F(TouchRouterTest, CirclingFingerDialsByGainPerTurn) {
    host.feelValue.dialGain = 0.3;
    host.raw[ControlID::eqHigh(0)] = 0.05; // room for two turns without reaching the limit
    const Point c = d0.knobCenters[0];
    const double radius = 0.03 * u;
    router.began(kF1, c + Vec{radius, 0}, 0, Kind::finger);
    constexpr int kStepsPerTurn = 90;
    auto at = [&](int i) {
        const double a = 2 * std::numbers::pi * i / kStepsPerTurn; // clockwise on screen
        return c + Vec{radius * std::cos(a), radius * std::sin(a)};
    };
    for (int i = 1; i <= kStepsPerTurn; ++i)
        router.moved(kF1, at(i), i * 0.01);
    const double afterFirst = host.rawValue(ControlID::eqHigh(0));
    for (int i = kStepsPerTurn + 1; i <= 2 * kStepsPerTurn; ++i)
        router.moved(kF1, at(i), i * 0.01);
    const double perTurn = host.rawValue(ControlID::eqHigh(0)) - afterFirst;
    EXPECT_NEAR(perTurn, 2 * std::numbers::pi * 0.3 / (3 * std::numbers::pi / 2), 1e-3);
}

TEST_F(TouchRouterTest, DuringTeachAButtonIsRegisteredButNeverPressed) {
    FakeTeach teach;
    host.teachFlow = &teach;
    router.began(kF1, d0.buttons[1], 0, Kind::finger);
    router.ended(kF1, 0.1);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(teach.log, (Strings{"began play(0)", "ended play(0)"}));
}

TEST_F(TouchRouterTest, DuringTeachSlidersAreMeasuredNotMoved) {
    FakeTeach teach;
    host.teachFlow = &teach;
    router.began(kF1, faderPoint(), 0, Kind::finger);
    router.moved(kF1, faderPoint() + Vec{0, -0.05 * u}, 0.1);
    router.tick(0.2);
    router.ended(kF1, 0.3);
    EXPECT_TRUE(host.calls.empty());
    ASSERT_EQ(teach.alongs.size(), 1u);
    EXPECT_NEAR(teach.alongs[0], 0.05, 1e-12);
    EXPECT_EQ(teach.log,
              (Strings{"began fader(0)", "slide fader(0)", "touching", "ended fader(0)"}));
}

TEST_F(TouchRouterTest, TeachRestIsTimedOnTheFirstContactAndClearedWhenAllLift) {
    FakeTeach teach;
    teach.atRest = true;
    teach.restStart = 1.0;
    host.teachFlow = &teach;
    router.began(kF1, d0.jogCenter, 0.5, Kind::finger);
    router.began(kF2, l.decks[1].jogCenter, 0.8, Kind::finger);
    router.moved(kF1, d0.jogCenter + Vec{0, 0.01 * u}, 0.9);
    router.tick(1.5);
    ASSERT_EQ(teach.rests.size(), 1u);
    EXPECT_NEAR(teach.rests[0].first, 0.01, 1e-12);
    EXPECT_NEAR(teach.rests[0].second, 0.5, 1e-12);
    EXPECT_TRUE(host.calls.empty()); // no platter is taken during Teach
    router.ended(kF1, 2);
    EXPECT_TRUE(teach.restStart.has_value());
    router.ended(kF2, 2.1);
    EXPECT_FALSE(teach.restStart.has_value());
}

TEST_F(TouchRouterTest, FinishedTeachIsToldOfLandingsButNoLongerMeasures) {
    FakeTeach teach;
    teach.running = false; // done: the result is on trial
    host.teachFlow = &teach;
    router.began(kF1, d0.buttons[1], 0, Kind::finger);
    router.ended(kF1, 0.1);
    EXPECT_EQ(host.calls, (Strings{"buttonDown play(0)", "buttonUp play(0)"}));
    EXPECT_EQ(teach.log, Strings{"began play(0)"});
}

TEST(TouchIdTest, PointerNeverEqualsAFinger) {
    EXPECT_NE(TouchId::mouse(), TouchId::finger(0));
    EXPECT_EQ(TouchId::finger(7), TouchId::finger(7));
    EXPECT_NE(std::hash<TouchId>{}(TouchId::mouse()), std::hash<TouchId>{}(TouchId::finger(0)));
}

} // namespace
} // namespace padloom
