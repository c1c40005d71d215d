/*
 * Drives AppModel's control values through setRaw and reads them back. It covers the defaults, the
 * detent snap that only value() applies, the detent and limit feedback a change fires, how values
 * land on the shared atomics of decks and master, and the rejection of non-finite input. It also
 * covers the pad-mode touch log and its cap. Each test starts from a fresh model whose onFeedback
 * appends every Feedback to feedback, in order.
 */
#include "core/AppModel.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace padloom {
namespace {

class ControlValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = AppModel::create();
        // Collecting the whole sequence lets a test compare the exact feedback list, including the
        // case where none fires.
        model->onFeedback = [this](Feedback f) { feedback.push_back(f); };
        // Each request gets its own moment so the detent throttle never hides one.
        model->setHapticsOn(true);
    }
    std::shared_ptr<AppModel> model;
    std::vector<Feedback> feedback;
};

TEST_F(ControlValuesTest, DefaultsAreCentredExceptTheFaders) {
    for (const auto id : AppModel::continuousControls) {
        // Faders start fully up and every other continuous control starts centred. The shared
        // atomics mirror this, and master gain starts at 0.85.
        const double expected = id.kind == ControlID::Kind::fader ? 1.0 : 0.5;
        EXPECT_EQ(model->rawValue(id), expected) << id.text();
    }
    EXPECT_EQ(model->deck(1).shared.fader.load(), 1.0f);
    EXPECT_EQ(model->mixer().master().crossfader.load(), 0.5f);
    EXPECT_EQ(model->mixer().master().gain.load(), 0.85f);
}

TEST_F(ControlValuesTest, DetentSnapsOnlyTheDetentedControlsAndOnlyOnRead) {
    struct Case {
        ControlID id;
        double raw;
        double value;
    };
    // rawValue always returns what was stored, and only value() snaps. For eqMid, 0.515 and 0.48
    // read as 0.5 but 0.47 reads as itself. tempo snaps 0.5219, while filter keeps 0.478, and
    // crossfader and fader never snap.
    const Case cases[] = {
        {ControlID::eqMid(0), 0.515, 0.5},  {ControlID::eqMid(0), 0.48, 0.5},
        {ControlID::eqMid(0), 0.47, 0.47},  {ControlID::tempo(1), 0.5219, 0.5},
        {ControlID::filter(0), 0.478, 0.478}, {ControlID::crossfader(), 0.51, 0.51},
        {ControlID::fader(1), 0.51, 0.51},
    };
    for (const auto& c : cases) {
        model->setRaw(c.id, c.raw);
        EXPECT_DOUBLE_EQ(model->rawValue(c.id), c.raw) << c.id.text();
        EXPECT_DOUBLE_EQ(model->value(c.id), c.value) << c.id.text() << " at " << c.raw;
    }
}

TEST_F(ControlValuesTest, FeedbackFollowsCentreCrossingsAndLimits) {
    struct Case {
        ControlID id;
        double from, to;
        std::vector<Feedback> expected;
        double stored;
    };
    // Crossing the centre fires detent, even on the crossfader, and moving towards the centre from
    // below also fires it (0.3 to 0.5). Moving past 1.0 or below 0 clamps the stored value and
    // fires limit. Staying on one side fires nothing, and so does not moving at all.
    const Case cases[] = {
        {ControlID::eqHigh(0), 0.45, 0.55, {Feedback::detent}, 0.55},
        {ControlID::eqHigh(0), 0.6, 0.7, {}, 0.7},
        {ControlID::eqHigh(0), 0.9, 1.3, {Feedback::limit}, 1.0},
        {ControlID::eqHigh(0), 0.7, 0.7, {}, 0.7},
        {ControlID::eqLow(1), 0.3, 0.5, {Feedback::detent}, 0.5},
        {ControlID::fader(0), 0.4, 0.6, {}, 0.6},
        {ControlID::fader(0), 0.4, -2.0, {Feedback::limit}, 0.0},
        {ControlID::crossfader(), 0.4, 0.6, {Feedback::detent}, 0.6},
    };
    double clock = 100;
    // The model is rebuilt with an uptime read from clock, which the loop advances by a second
    // after each setRaw, so no change falls close enough to an earlier one to be held back.
    model = AppModel::create(false, AppModel::Services{.uptime = [&] { return clock; }});
    // The hook installed in SetUp belongs to the replaced model, so the rebuilt one needs its own.
    model->onFeedback = [this](Feedback f) { feedback.push_back(f); };
    for (const auto& c : cases) {
        model->setRaw(c.id, c.from);
        clock += 1;
        // Clearing after the move to from leaves only the from-to-to change in the list being
        // checked.
        feedback.clear();
        model->setRaw(c.id, c.to);
        clock += 1;
        EXPECT_EQ(feedback, c.expected) << c.id.text() << " " << c.from << " -> " << c.to;
        EXPECT_DOUBLE_EQ(model->rawValue(c.id), c.stored);
    }
}

TEST_F(ControlValuesTest, PushMapsValuesOntoTheSharedRecords) {
    // The pushed value is the snapped one mapped onto -1..1, so 0.49 lands as 0 (filter off) and
    // 0.0 lands as -1. eqLow is pushed unchanged.
    model->setRaw(ControlID::filter(0), 0.49);
    EXPECT_EQ(model->deck(0).shared.filter.load(), 0.0f); // detent: filter off
    model->setRaw(ControlID::filter(0), 0.0);
    EXPECT_EQ(model->deck(0).shared.filter.load(), -1.0f);
    model->setRaw(ControlID::eqLow(1), 0.25);
    EXPECT_EQ(model->deck(1).shared.eqLow.load(), 0.25f);
    // tempo maps 0..1 onto 0.92..1.08 for both the deck and its shared record, so 1.0 gives 1.08
    // and 0.0 gives 0.92.
    model->setRaw(ControlID::tempo(0), 1.0);
    EXPECT_DOUBLE_EQ(model->deck(0).tempo, 1.08);
    EXPECT_DOUBLE_EQ(model->deck(0).shared.tempo.load(), 1.08);
    model->setRaw(ControlID::tempo(0), 0.0);
    EXPECT_DOUBLE_EQ(model->deck(0).tempo, 0.92);
    model->setRaw(ControlID::crossfader(), 0.75);
    EXPECT_EQ(model->mixer().master().crossfader.load(), 0.75f);
}

TEST_F(ControlValuesTest, ValuesThatAreNotFiniteAreIgnored) {
    // NaN and both infinities leave the stored raw value and the shared record at the last finite
    // value, 0.3.
    model->setRaw(ControlID::eqMid(0), 0.3);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        model->setRaw(ControlID::eqMid(0), bad);
        EXPECT_DOUBLE_EQ(model->rawValue(ControlID::eqMid(0)), 0.3);
        EXPECT_EQ(model->deck(0).shared.eqMid.load(), 0.3f);
    }
}

TEST_F(ControlValuesTest, PadModeLogsEveryStoredValue) {
    // Outside pad mode nothing is logged. In pad mode each stored value is logged after clamping
    // with three decimals, so 0.3333 logs 0.333 and a crossfader set to 2 logs 1.000.
    model->setRaw(ControlID::fader(1), 0.25);
    EXPECT_TRUE(model->touchLog.lines.empty());
    model->setPadMode(true);
    model->setRaw(ControlID::fader(1), 0.3333);
    model->setRaw(ControlID::crossfader(), 2);
    ASSERT_EQ(model->touchLog.lines.size(), 2u);
    EXPECT_EQ(model->touchLog.lines[0], "         set fader(1) = 0.333");
    EXPECT_EQ(model->touchLog.lines[1], "         set crossfader = 1.000");
}

TEST_F(ControlValuesTest, TouchLogStopsGrowingAtItsCap) {
    model->setPadMode(true);
    // With the log already at kMaxLines, the next setRaw still stores its value but adds no line.
    model->touchLog.lines.assign(TouchLog::kMaxLines, "x");
    model->setRaw(ControlID::fader(1), 0.2);
    EXPECT_EQ(model->touchLog.lines.size(), TouchLog::kMaxLines);
    EXPECT_DOUBLE_EQ(model->rawValue(ControlID::fader(1)), 0.2);
}

} // namespace
} // namespace padloom
