// The model's side of the calibration flow: starting, keeping, dropping it, the feel in force
// while it is on trial, lock-in haptics, and a whole calibration played through the router.
#include "core/AppModel.h"
#include "support/InMemorySettingsStore.h"
#include "support/SurfaceDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace padloom {
namespace {

using Step = Teach::Step;
using Kind = TouchRouter::Kind;
constexpr double kPi = std::numbers::pi;
constexpr double kEpoch = 7e8; // model time, seconds since 2001

// Drives a flow to `done` by calling its measuring operations directly.
void finishAllSteps(Teach& t) {
    t.began(ControlID::filter(0));
    t.twist(kPi, ControlID::filter(0));
    t.ended(ControlID::filter(0));
    t.began(ControlID::eqHigh(0));
    t.dial(3 * kPi, ControlID::eqHigh(0));
    t.ended(ControlID::eqHigh(0));
    t.began(ControlID::fader(0));
    t.slide(ControlID::fader(0), 0.3);
    t.ended(ControlID::fader(0));
    t.began(ControlID::crossfader());
    t.slide(ControlID::crossfader(), 0.5);
    t.ended(ControlID::crossfader());
    t.touching(true, 0);
    t.rest(0.004, 2);
}

Feel customFeel() {
    Feel f;
    f.twistGain = 2.5;
    f.crossTravel = 0.45;
    return f;
}

TEST(ModelTeachTest, StartTeachBeginsFromTheCurrentFeelAndAsksForPadMode) {
    for (const bool padOn : {false, true}) {
        SCOPED_TRACE(padOn ? "pad mode on" : "pad mode off");
        auto model = AppModel::create();
        model->touchFeel = customFeel();
        model->setPadMode(padOn);
        std::vector<bool> requests;
        model->requestPadMode = [&](bool on) { requests.push_back(on); };
        ASSERT_EQ(model->teach(), nullptr);
        model->startTeach();
        ASSERT_NE(model->teach(), nullptr);
        EXPECT_EQ(model->teach()->step(), Step::twist);
        EXPECT_EQ(model->teach()->before(), customFeel());
        EXPECT_EQ(requests, padOn ? std::vector<bool>{} : std::vector<bool>{true});
        // The router sees the same flow.
        RouterHost& host = *model;
        EXPECT_EQ(host.teach(), model->teach());
    }
}

TEST(ModelTeachTest, TheResultIsInForceOnlyOnceTheFlowIsDone) {
    auto model = AppModel::create();
    model->touchFeel = customFeel();
    model->startTeach();
    Teach& t = *model->teach();
    t.began(ControlID::filter(0));
    t.twist(kPi, ControlID::filter(0));
    t.ended(ControlID::filter(0));
    ASSERT_NE(t.result(), customFeel());
    EXPECT_EQ(model->activeFeel(), customFeel()); // still measuring

    finishAllSteps(t);
    ASSERT_EQ(t.step(), Step::done);
    EXPECT_EQ(model->activeFeel(), t.result());
    EXPECT_EQ(model->touchFeel, customFeel()); // on trial, not yet kept

    model->cancelTeach();
    EXPECT_EQ(model->teach(), nullptr);
    EXPECT_EQ(model->activeFeel(), customFeel());
}

// A stored feel that cannot be used is said once on standard error; the model plays with the
// defaults and leaves the stored text alone; a readable or missing one says nothing.
TEST(ModelTeachTest, AnUnreadableStoredFeelIsSaidOnceAndKept) {
    struct Case {
        std::optional<std::string> stored;
        bool said;
    };
    const Case cases[] = {
        {std::string("{\"twistGain\": broken"), true},
        {std::string(R"({"twistGain":2,"dialGain":1,"landingSlop":0.5})"), true},
        {std::nullopt, false},
        {*customFeel().encode(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("nothing stored"));
        InMemorySettingsStore store;
        if (c.stored) store.entries["Padloom.feel"] = *c.stored;
        AppModel::Services services;
        services.settings = &store;
        ::testing::internal::CaptureStderr();
        auto model = AppModel::create(true, std::move(services));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(said, c.said ? std::string(Feel::kUnreadableNotice) + "\n" : std::string());
        EXPECT_EQ(model->touchFeel, c.said || !c.stored ? Feel{} : customFeel());
        EXPECT_EQ(store.writes, 0);
        if (c.stored) {
            EXPECT_EQ(store.entries["Padloom.feel"], *c.stored);
        }
    }
}

TEST(ModelTeachTest, FinishTeachKeepsADoneFlowAndStoresItOnlyWithAudio) {
    for (const bool audio : {true, false}) {
        SCOPED_TRACE(audio ? "with audio" : "without audio");
        InMemorySettingsStore store;
        AppModel::Services services;
        services.settings = &store;
        auto model = AppModel::create(audio, std::move(services));
        model->startTeach();
        Teach& t = *model->teach();
        t.began(ControlID::filter(0));
        t.twist(kPi, ControlID::filter(0));
        t.ended(ControlID::filter(0));

        model->finishTeach(); // still measuring: nothing happens
        ASSERT_NE(model->teach(), nullptr);
        EXPECT_EQ(model->touchFeel, Feel{});
        EXPECT_EQ(store.writes, 0);

        finishAllSteps(*model->teach());
        const Feel result = model->teach()->result();
        model->finishTeach();
        EXPECT_EQ(model->teach(), nullptr);
        EXPECT_EQ(model->touchFeel, result);
        EXPECT_EQ(model->activeFeel(), result);
        EXPECT_EQ(store.writes, audio ? 1 : 0);
        if (audio) {
            EXPECT_EQ(Feel::load(store), result);
        }
    }
}

TEST(ModelTeachTest, LeavingPadModeDiscardsTheFlow) {
    auto model = AppModel::create();
    model->setPadMode(true);
    model->startTeach();
    model->setPadMode(true); // no change: the flow stays
    ASSERT_NE(model->teach(), nullptr);
    model->setPadMode(false);
    EXPECT_EQ(model->teach(), nullptr);
    model->setPadMode(true);
    EXPECT_EQ(model->teach(), nullptr);

    // A finished flow on trial goes the same way, and its result with it.
    model->startTeach();
    finishAllSteps(*model->teach());
    model->setPadMode(false);
    EXPECT_EQ(model->teach(), nullptr);
    EXPECT_EQ(model->activeFeel(), Feel{});
}

TEST(ModelTeachTest, EachLockInGivesASuccessPulseWhileHapticsAreOn) {
    for (const bool haptics : {true, false}) {
        SCOPED_TRACE(haptics ? "haptics on" : "haptics off");
        auto model = AppModel::create();
        model->setHapticsOn(haptics);
        std::vector<Feedback> pulses;
        model->onFeedback = [&](Feedback f) { pulses.push_back(f); };
        model->startTeach();
        finishAllSteps(*model->teach());
        const auto successes = std::count(pulses.begin(), pulses.end(), Feedback::success);
        EXPECT_EQ(successes, haptics ? 5 : 0);
        EXPECT_EQ(pulses.size(), static_cast<std::size_t>(successes));
    }
}

TEST(ModelTeachTest, AFlowOutlivingItsModelCallsNothing) {
    auto model = AppModel::create();
    int calls = 0;
    model->onFeedback = [&](Feedback) { ++calls; };
    model->startTeach();
    const auto hook = model->teach()->onLockIn;
    model.reset();
    hook(); // the hook holds the model weakly
    EXPECT_EQ(calls, 0);
}

// A whole calibration played with fingers through the router, on a model built with audio
// whose clock the test drives.
class CalibrationTest : public ::testing::Test {
  protected:
    InMemorySettingsStore store;
    test::SurfaceDriver pad{true, &store};
    AppModel& model = *pad.model;
    double u = pad.u();
};

TEST_F(CalibrationTest, FingersTeachEveryStepAndTheFeelIsKept) {
    model.startTeach();
    ASSERT_TRUE(model.padMode());
    Teach& teach = *model.teach();
    const auto& d0 = pad.layout().decks[0];
    const double controlsBefore[] = {
        model.rawValue(ControlID::filter(0)), model.rawValue(ControlID::eqHigh(0)),
        model.rawValue(ControlID::fader(0)), model.rawValue(ControlID::crossfader())};

    // Twist: fingers left and right of FILTER, the left one swings 45° back, then 90° on.
    const Point filter = d0.knobCenters[3];
    const TouchId left = pad.land(filter + Vec{-0.1 * u, 0});
    const TouchId right = pad.land(filter + Vec{0.1 * u, 0});
    ASSERT_EQ(pad.router().grips().size(), 1u);
    const Point pivot = filter + Vec{0.1 * u, 0};
    pad.swing(left, pivot, 0.2 * u, kPi, kPi - kPi / 4, 30);
    pad.swing(left, pivot, 0.2 * u, kPi - kPi / 4, kPi + kPi / 4, 60);
    EXPECT_EQ(teach.reading(), "90°");
    pad.lift(left);
    pad.lift(right);
    ASSERT_EQ(teach.step(), Step::dial);
    EXPECT_NEAR(teach.result().twistGain, 3, 1e-9);

    // Dial: four small circles on HI.
    const Point high = d0.knobCenters[0];
    const double r = 0.03 * u;
    const TouchId circler = pad.land(high + Vec{r, 0});
    pad.swing(circler, high, r, 0, 8 * kPi, 360);
    pad.lift(circler);
    ASSERT_EQ(teach.step(), Step::fader);
    EXPECT_NEAR(teach.result().dialGain, 0.3, 1e-12);

    // Fader: one push up by a quarter of the pad's height.
    const Point fader{d0.faderSlot.minX(), d0.faderSlot.maxY() - 5};
    const TouchId pusher = pad.land(fader);
    pad.push(pusher, fader, {0, -0.25 * u}, 10);
    pad.lift(pusher);
    ASSERT_EQ(teach.step(), Step::cross);
    EXPECT_NEAR(*teach.result().faderTravel, 0.25, 1e-9);

    // Crossfader: one sweep right by 0.3 of the height.
    const Point cross{pad.layout().crossSlot.minX() + 10, pad.layout().crossSlot.minY()};
    const TouchId sweeper = pad.land(cross);
    pad.push(sweeper, cross, {0.3 * u, 0}, 10);
    pad.lift(sweeper);
    ASSERT_EQ(teach.step(), Step::rest);
    EXPECT_NEAR(*teach.result().crossTravel, 0.3, 1e-9);

    // Rest: a finger in a gap of the surface, drifting 0.002u, held for two seconds.
    const Point gap{d0.jogCenter.x, pad.layout().surface.minY() + 1};
    const TouchId rester = pad.land(gap);
    pad.frame();
    ASSERT_TRUE(teach.restSince());
    for (int i = 1; i <= 130 && teach.step() == Step::rest; ++i) {
        if (i == 30) pad.moveTo(rester, gap + Vec{0, 0.002 * u});
        pad.clock += 1.0 / 60;
        pad.frame();
    }
    ASSERT_EQ(teach.step(), Step::done);
    EXPECT_NEAR(teach.result().landingSlop, 0.003, 1e-9);
    pad.lift(rester);

    // Measuring moved no control, and every lock-in pulsed.
    EXPECT_EQ(model.rawValue(ControlID::filter(0)), controlsBefore[0]);
    EXPECT_EQ(model.rawValue(ControlID::eqHigh(0)), controlsBefore[1]);
    EXPECT_EQ(model.rawValue(ControlID::fader(0)), controlsBefore[2]);
    EXPECT_EQ(model.rawValue(ControlID::crossfader()), controlsBefore[3]);
    EXPECT_EQ(pad.count(Feedback::success), 5);

    // On trial: the new feel is in force, so a fader push of 0.125u covers half the range.
    const Feel learned = teach.result();
    EXPECT_EQ(model.activeFeel(), learned);
    EXPECT_EQ(model.touchFeel, Feel{});
    model.setRaw(ControlID::fader(0), 0.2);
    const Point mid{d0.faderSlot.minX(), d0.faderSlot.midY()};
    const TouchId tryer = pad.land(mid);
    pad.moveTo(tryer, mid + Vec{0, -0.01 * u}); // past the slop: the fader follows from here
    const double engaged = model.rawValue(ControlID::fader(0));
    pad.push(tryer, mid + Vec{0, -0.01 * u}, {0, -0.125 * u}, 10);
    EXPECT_NEAR(model.rawValue(ControlID::fader(0)) - engaged, 0.5, 1e-9);
    pad.clock += 0.2; // lift well after the last move: no lift correction
    pad.lift(tryer);

    // Kept: stored, and a new model given the same store loads it.
    EXPECT_EQ(store.writes, 0);
    model.finishTeach();
    EXPECT_EQ(model.teach(), nullptr);
    EXPECT_EQ(model.touchFeel, learned);
    EXPECT_EQ(store.writes, 1);
    AppModel::Services again;
    again.settings = &store;
    EXPECT_EQ(AppModel::create(true, std::move(again))->activeFeel(), learned);
}

TEST_F(CalibrationTest, AGripFingerLiftingEarlyIsJudgedAndTheSurvivorKeepsMeasuring) {
    model.startTeach();
    Teach& teach = *model.teach();
    const Point filter = pad.layout().decks[0].knobCenters[3];
    const TouchId left = pad.land(filter + Vec{-0.1 * u, 0});
    const TouchId right = pad.land(filter + Vec{0.1 * u, 0});
    const Point pivot = filter + Vec{0.1 * u, 0};
    pad.swing(left, pivot, 0.2 * u, kPi, kPi + kPi / 9, 10); // 20°: not enough
    pad.lift(left);
    EXPECT_EQ(teach.note(), "Turn a bit further, then lift.");
    EXPECT_EQ(teach.step(), Step::twist);

    // The survivor is a single finger on FILTER now; its circles are not a twist.
    const auto& touches = pad.router().touches();
    ASSERT_EQ(touches.size(), 1u);
    EXPECT_EQ(touches[0].capture, TouchRouter::Capture::knob(ControlID::filter(0)));
    const Point at = touches[0].pos;
    pad.swing(right, at + Vec{-0.03 * u, 0}, 0.03 * u, 0, 2 * kPi, 60);
    pad.lift(right);
    EXPECT_EQ(teach.step(), Step::twist);
    EXPECT_EQ(teach.note(), "Turn a bit further, then lift.");
    EXPECT_EQ(pad.count(Feedback::success), 0);
}

} // namespace
} // namespace padloom
