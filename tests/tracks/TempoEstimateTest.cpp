// The tempo and first-beat estimate from an energy envelope.
#include "tracks/Analyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace padloom {
namespace {

// An energy envelope with a three-point burst every `period` points from point `first` on.
std::vector<float> clickEnergy(std::size_t points, double period, double first = 30) {
    std::vector<float> e(points, 0.0f);
    for (double at = first; at < static_cast<double>(points); at += period)
        for (std::size_t k = static_cast<std::size_t>(at); k < static_cast<std::size_t>(at) + 3 && k < points; ++k)
            e[k] = 1.0f;
    return e;
}

TEST(TempoEstimate, ClickTracksGiveTheirTempoFoldedIntoRange) {
    struct Case {
        double bpm;
        double expected;
    };
    for (const Case c : {Case{120, 120}, Case{90, 90}, Case{200, 100}, Case{60, 120}, Case{128, 128},
                         Case{174, 174}, Case{75, 75}}) {
        SCOPED_TRACE(c.bpm);
        const auto result = Analyzer::estimateTempo(clickEnergy(4500, 9000 / c.bpm));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->bpm, c.expected);
        EXPECT_GE(result->firstBeat, 0.0);
        EXPECT_LT(result->firstBeat, 60 / result->bpm);
    }
}

TEST(TempoEstimate, TheEarlierOfTwoPhasesOnTheSameOnsetWins) {
    // Phases 29.5 and 30 both round to the burst rising at point 30.
    const auto result = Analyzer::estimateTempo(clickEnergy(3000, 75));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bpm, 120.0);
    EXPECT_EQ(result->firstBeat, 29.5 / 150);
}

// A beat on the very first point is the first beat, whatever the track's length: a phase a
// half point short of a whole period meets the same beats from the second on, and one more
// at the end when the length falls just so; it must not win by that.
TEST(TempoEstimate, ABeatOnTheFirstPointIsTheFirstBeat) {
    for (const std::size_t points : {std::size_t{1225}, std::size_t{4537}, std::size_t{4500}, std::size_t{9001}}) {
        SCOPED_TRACE(points);
        const auto result = Analyzer::estimateTempo(clickEnergy(points, 72, 0));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->bpm, 125.0);
        EXPECT_EQ(result->firstBeat, 0.0);
    }
}

TEST(TempoEstimate, AFractionalTempoStaysUnsnapped) {
    const auto result = Analyzer::estimateTempo(clickEnergy(9000, 9000 / 127.5));
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->bpm, 127.5, 0.02);
    EXPECT_NE(result->bpm, std::round(result->bpm));
}

TEST(TempoEstimate, TooShortOrFlatInputGivesNothing) {
    EXPECT_FALSE(Analyzer::estimateTempo(clickEnergy(1200, 75)));
    EXPECT_TRUE(Analyzer::estimateTempo(clickEnergy(1201, 75)));
    EXPECT_FALSE(Analyzer::estimateTempo(std::vector<float>(3000, 0.0f)));
    EXPECT_FALSE(Analyzer::estimateTempo(std::vector<float>(3000, 0.7f)));
    EXPECT_FALSE(Analyzer::estimateTempo({}));
}

TEST(TempoEstimate, NotANumberInTheEnergyCountsAsNoOnset) {
    auto e = clickEnergy(3000, 75);
    e[500] = std::numeric_limits<float>::quiet_NaN();
    const auto result = Analyzer::estimateTempo(e);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bpm, 120.0);
}

TEST(TempoEstimate, OnlyTheFirstThreeMinutesCount) {
    auto e = clickEnergy(27000, 75);
    const auto later = clickEnergy(20000, 9000.0 / 97);
    e.insert(e.end(), later.begin(), later.end());
    const auto whole = Analyzer::estimateTempo(e);
    const auto head = Analyzer::estimateTempo(clickEnergy(27000, 75));
    ASSERT_TRUE(whole && head);
    EXPECT_EQ(whole->bpm, head->bpm);
    EXPECT_EQ(whole->firstBeat, head->firstBeat);
}

} // namespace
} // namespace padloom
