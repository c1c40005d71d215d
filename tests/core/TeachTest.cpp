// The calibration flow on its own: how each step measures, judges and locks in, the rest
// timing, redo and the texts drawn from it.
#include "core/Teach.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace padloom {
namespace {

using Step = Teach::Step;
constexpr double kPi = std::numbers::pi;

const ControlID kFilter = ControlID::filter(0);
const ControlID kHigh = ControlID::eqHigh(0);
const ControlID kFader = ControlID::fader(0);
const ControlID kCross = ControlID::crossfader();

double radians(double degrees) {
    return degrees * kPi / 180;
}

// Feeds one attempt's measures to the step's target, the way the router reports them.
void measure(Teach& t, Step step, double x) {
    switch (step) {
    case Step::twist:
        t.twist(x, kFilter);
        break;
    case Step::dial:
        t.dial(x, kHigh);
        break;
    case Step::fader:
        t.slide(kFader, x);
        break;
    case Step::cross:
        t.slide(kCross, x);
        break;
    default:
        break;
    }
}

// One complete attempt on a measuring step: land on the target, move, lift.
void attempt(Teach& t, Step step, const std::vector<double>& moves) {
    t.began(Teach::target(step));
    for (const double x : moves)
        measure(t, step, x);
    t.ended(Teach::target(step));
}

// Locks in every step before `step` with ordinary gestures.
void advanceTo(Teach& t, Step step) {
    const std::vector<double> good[] = {{kPi / 2}, {3 * kPi}, {0.3}, {0.4}};
    while (t.step() != step && t.step() < Step::rest) {
        attempt(t, t.step(), good[static_cast<int>(t.step())]);
    }
    if (t.step() == Step::rest && step == Step::done) {
        t.touching(true, 0);
        t.rest(0.001, 2);
    }
    ASSERT_EQ(t.step(), step);
}

TEST(TeachTest, StartsAtTheTwistWithTheGivenFeel) {
    Feel feel;
    feel.dialGain = 2;
    const Teach t(feel);
    EXPECT_EQ(t.step(), Step::twist);
    EXPECT_TRUE(t.isRunning());
    EXPECT_EQ(t.result(), feel);
    EXPECT_EQ(t.before(), feel);
    EXPECT_TRUE(t.note().empty());
    EXPECT_TRUE(t.completed().empty());
    EXPECT_FALSE(t.touched());
    EXPECT_EQ(t.span(), 0);
    EXPECT_FALSE(t.restSince());
    EXPECT_EQ(t.reading(), "0°");
    EXPECT_EQ(t.progress(), 0);
}

TEST(TeachTest, EachStepJudgesItsAttempt) {
    struct Case {
        const char* what;
        Step step;
        std::vector<double> moves;
        bool locks;
        double (*field)(const Feel&);
        double expected;  // the field after a lock-in
        const char* note; // after a rejection
    };
    const auto twistGain = [](const Feel& f) { return f.twistGain; };
    const auto dialGain = [](const Feel& f) { return f.dialGain; };
    const auto fader = [](const Feel& f) { return f.faderTravel.value_or(-1); };
    const auto cross = [](const Feel& f) { return f.crossTravel.value_or(-1); };
    std::vector<double> twoAndAHalfTurns(250, 2 * kPi / 100);
    const Case cases[] = {
        {"twist 90° left then right",
         Step::twist,
         {radians(-45), radians(90)},
         true,
         twistGain,
         3,
         ""},
        {"twist 20°",
         Step::twist,
         {radians(20)},
         false,
         twistGain,
         0,
         "Turn a bit further, then lift."},
        {"twist exactly 30°",
         Step::twist,
         {kPi / 6},
         false,
         twistGain,
         0,
         "Turn a bit further, then lift."},
        {"twist just over 30°: ceiling", Step::twist, {kPi / 6 + 0.01}, true, twistGain, 4, ""},
        {"twist a full turn: floor", Step::twist, {2 * kPi}, true, twistGain, 0.8, ""},
        {"dial 2.5 turns: floor", Step::dial, twoAndAHalfTurns, true, dialGain, 0.3, ""},
        {"dial one turn", Step::dial, {kPi, kPi}, true, dialGain, 0.75, ""},
        {"dial 60°",
         Step::dial,
         {kPi / 3},
         false,
         dialGain,
         0,
         "Keep circling a little longer, then lift."},
        {"dial just over 60°: ceiling", Step::dial, {kPi / 3 + 0.01}, true, dialGain, 3, ""},
        {"fader 0.03", Step::fader, {0.03}, false, fader, 0, "Push further, then lift."},
        {"fader 0.9: ceiling", Step::fader, {0.9}, true, fader, 0.6, ""},
        {"fader down then up", Step::fader, {-0.1, 0.35}, true, fader, 0.35, ""},
        {"fader 0.05: floor", Step::fader, {0.05}, true, fader, 0.06, ""},
        {"crossfader 0.04", Step::cross, {0.04}, false, cross, 0, "Slide further, then lift."},
        {"crossfader 0.5", Step::cross, {0.2, 0.3}, true, cross, 0.5, ""},
        {"crossfader 1.2: ceiling", Step::cross, {-1.2}, true, cross, 0.8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Teach t{Feel{}};
        int lockIns = 0;
        t.onLockIn = [&] { ++lockIns; };
        advanceTo(t, c.step);
        lockIns = 0;
        const Feel before = t.result();
        attempt(t, c.step, c.moves);
        if (c.locks) {
            EXPECT_EQ(lockIns, 1);
            EXPECT_EQ(static_cast<int>(t.step()), static_cast<int>(c.step) + 1);
            EXPECT_NEAR(c.field(t.result()), c.expected, 1e-9);
            EXPECT_TRUE(t.note().empty());
            EXPECT_EQ(t.span(), 0); // the next step starts from nothing
        } else {
            EXPECT_EQ(lockIns, 0);
            EXPECT_EQ(t.step(), c.step);
            EXPECT_EQ(t.result(), before);
            EXPECT_EQ(t.note(), c.note);
            EXPECT_GT(t.span(), 0); // kept for the drawing until the next landing
        }
    }
}

TEST(TeachTest, DialReadsTurnsWhileMeasuringAndCirclesOnceLearned) {
    Teach t{Feel{}};
    advanceTo(t, Step::dial);
    t.began(kHigh);
    for (int i = 0; i < 250; ++i)
        t.dial(2 * kPi / 100, kHigh);
    EXPECT_EQ(t.reading(), "2.50 turns");
    EXPECT_EQ(t.progress(), 1);
    EXPECT_FALSE(t.measured(Step::dial));
    t.ended(kHigh);
    EXPECT_NEAR(t.result().dialGain, 0.3, 1e-12);
    EXPECT_EQ(t.measured(Step::dial), "2.5 circles = full knob");
}

TEST(TeachTest, ReadingsAndProgressFollowTheAttempt) {
    struct Case {
        Step step;
        std::vector<double> moves;
        const char* reading;
        double progress;
    };
    const Case cases[] = {
        {Step::twist, {radians(-45), radians(90)}, "90°", 90.0 / 135},
        {Step::twist, {radians(200)}, "200°", 1},
        {Step::dial, {kPi}, "0.50 turns", 1.0 / 3},
        {Step::fader, {0.2, -0.3}, "30%", 0.3 / 0.35},
        {Step::cross, {0.7}, "70%", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reading);
        Teach t{Feel{}};
        advanceTo(t, c.step);
        t.began(Teach::target(c.step));
        for (const double x : c.moves)
            measure(t, c.step, x);
        EXPECT_EQ(t.reading(), c.reading);
        EXPECT_NEAR(t.progress(), c.progress, 1e-12);
    }
}

TEST(TeachTest, MeasuredTextsOfAFinishedFlow) {
    Teach t{Feel{}};
    attempt(t, Step::twist, {radians(90)});
    attempt(t, Step::dial, {3 * kPi});
    attempt(t, Step::fader, {0.9});
    attempt(t, Step::cross, {0.25});
    t.touching(true, 50);
    t.rest(0.004, 2.5);
    ASSERT_EQ(t.step(), Step::done);
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.measured(Step::twist), "90° of hand = full knob");
    EXPECT_EQ(t.measured(Step::dial), "1.5 circles = full knob");
    EXPECT_EQ(t.measured(Step::fader), "60% of the pad = full fader");
    EXPECT_EQ(t.measured(Step::cross), "25% of the pad = full crossfader");
    EXPECT_EQ(t.measured(Step::rest), "0.6% drift ignored");
    EXPECT_FALSE(t.measured(Step::done));
    EXPECT_EQ(t.reading(), "");
    EXPECT_EQ(t.progress(), 1);
    EXPECT_EQ(t.completed().size(), 5u);
}

TEST(TeachTest, OtherControlsNeitherMeasureNorJudge) {
    Teach t{Feel{}};
    attempt(t, Step::twist, {radians(10)});
    ASSERT_EQ(t.note(), "Turn a bit further, then lift.");
    const double span = t.span();

    t.began(ControlID::eqMid(0));
    t.twist(1.0, ControlID::eqMid(0));
    t.dial(1.0, kFilter); // the right knob, but a dial does not count as a twist
    t.slide(kFader, 0.5);
    t.twist(1.0, ControlID::filter(1)); // the other deck's filter
    t.ended(ControlID::eqMid(0));
    t.ended(std::nullopt);
    EXPECT_EQ(t.step(), Step::twist);
    EXPECT_EQ(t.note(), "Turn a bit further, then lift.");
    EXPECT_EQ(t.span(), span);

    // The next landing on the target starts afresh and clears the hint.
    t.began(kFilter);
    EXPECT_EQ(t.span(), 0);
    EXPECT_TRUE(t.note().empty());
    EXPECT_TRUE(t.touched());
}

TEST(TeachTest, LiftingEarlyFromRestAsksForMoreAndStartsOver) {
    Teach t{Feel{}};
    advanceTo(t, Step::rest);
    EXPECT_EQ(t.reading(), "0.0 s");
    t.touching(false, 9); // nothing happens before a finger is down
    EXPECT_FALSE(t.restSince());

    t.touching(true, 10);
    ASSERT_EQ(t.restSince(), 10);
    t.rest(0.003, 1.2);
    EXPECT_EQ(t.reading(), "1.2 s");
    EXPECT_NEAR(t.progress(), 0.6, 1e-12);
    EXPECT_TRUE(t.touched());
    t.ended(std::nullopt); // lifted after 1.2 s
    EXPECT_EQ(t.note(), "Keep it down a little longer.");
    EXPECT_EQ(t.restHeld(), 0);
    EXPECT_EQ(t.restDriftMax(), 0);
    t.clearRestTimer(); // the router's part when the last finger is gone
    EXPECT_FALSE(t.restSince());

    t.touching(true, 20);
    EXPECT_EQ(t.restSince(), 20);
    t.touching(true, 20.5); // a running timer is not restarted
    EXPECT_EQ(t.restSince(), 20);
    t.rest(0.001, 0.5);
    EXPECT_EQ(t.reading(), "0.5 s"); // the new attempt counts from 0 s
    t.rest(0.001, 2.0);
    EXPECT_EQ(t.step(), Step::done);
    EXPECT_NEAR(t.result().landingSlop, 0.002, 1e-12); // 1.5 × 0.001 is below the floor
}

TEST(TeachTest, RestSlopComesFromTheLargestDrift) {
    struct Case {
        std::vector<double> drifts;
        double slop;
    };
    const Case cases[] = {
        {{0.001, 0.004, 0.002}, 0.006},
        {{0.0}, 0.002},
        {{0.05}, 0.02},
    };
    for (const auto& c : cases) {
        Teach t{Feel{}};
        advanceTo(t, Step::rest);
        t.touching(true, 0);
        for (std::size_t i = 0; i < c.drifts.size(); ++i) {
            t.rest(c.drifts[i], 1.9 * static_cast<double>(i + 1) / c.drifts.size());
        }
        EXPECT_EQ(t.step(), Step::rest);
        t.rest(0, 2.0);
        EXPECT_EQ(t.step(), Step::done);
        EXPECT_NEAR(t.result().landingSlop, c.slop, 1e-12);
    }
}

TEST(TeachTest, RestingIsIgnoredOutsideTheRestStep) {
    Teach t{Feel{}};
    t.touching(true, 1);
    t.rest(0.001, 3);
    EXPECT_EQ(t.step(), Step::twist);
    EXPECT_FALSE(t.restSince());
    EXPECT_EQ(t.restHeld(), 0);
    EXPECT_TRUE(t.completed().empty());
}

TEST(TeachTest, LockInRecordsTheTimeAndAdvances) {
    Teach t{Feel{}};
    double clock = 700000000;
    t.wallClock = [&] { return clock; };
    std::vector<Step> seen;
    t.onLockIn = [&] { seen.push_back(t.step()); };
    attempt(t, Step::twist, {radians(120)});
    clock += 3;
    attempt(t, Step::dial, {4 * kPi});
    ASSERT_EQ(t.completed().size(), 2u);
    EXPECT_EQ(t.completed().at(Step::twist), 700000000);
    EXPECT_EQ(t.completed().at(Step::dial), 700000003);
    // The hook runs after the step has advanced.
    EXPECT_EQ(seen, (std::vector<Step>{Step::dial, Step::fader}));
    EXPECT_FALSE(t.touched());
}

TEST(TeachTest, WallClockIsSecondsSince2001) {
    Teach t{Feel{}};
    attempt(t, Step::twist, {radians(120)});
    // 2024-01-01 00:00 UTC is 725846400 s after 2001-01-01.
    EXPECT_GT(t.completed().at(Step::twist), 725846400.0);
    EXPECT_LT(t.completed().at(Step::twist), 725846400.0 + 100 * 365.25 * 86400);
}

TEST(TeachTest, RedoRestoresTheStartingFeel) {
    Feel start;
    start.faderTravel = 0.2;
    Teach t(start);
    advanceTo(t, Step::cross);
    attempt(t, Step::cross, {0.01}); // a rejected attempt leaves a note and a span
    ASSERT_FALSE(t.note().empty());
    ASSERT_NE(t.result(), start);
    t.redo();
    EXPECT_EQ(t.step(), Step::twist);
    EXPECT_EQ(t.result(), start);
    EXPECT_TRUE(t.completed().empty());
    EXPECT_TRUE(t.note().empty());
    EXPECT_EQ(t.span(), 0);
    for (const Step s : {Step::twist, Step::dial, Step::fader, Step::cross, Step::rest}) {
        EXPECT_FALSE(t.measured(s));
    }

    // Redo from the rest step also forgets the timer.
    advanceTo(t, Step::rest);
    t.touching(true, 5);
    t.rest(0.002, 1);
    t.redo();
    EXPECT_FALSE(t.restSince());
    EXPECT_EQ(t.restHeld(), 0);
    EXPECT_EQ(t.restDriftNow(), 0);
}

TEST(TeachTest, ADoneFlowMeasuresNothing) {
    Teach t{Feel{}};
    advanceTo(t, Step::done);
    const Feel result = t.result();
    int lockIns = 0;
    t.onLockIn = [&] { ++lockIns; };
    t.began(kFilter);
    t.twist(2, kFilter);
    t.ended(kFilter);
    t.touching(true, 1);
    t.rest(0, 5);
    EXPECT_EQ(t.step(), Step::done);
    EXPECT_EQ(t.result(), result);
    EXPECT_EQ(lockIns, 0);
    EXPECT_EQ(t.span(), 0);
}

} // namespace
} // namespace padloom
