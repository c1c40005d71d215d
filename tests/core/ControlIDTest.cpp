/*
 * Checks what ControlID reports for each case: its short name, its text and its index, in the
 * order the cases are declared. It also checks equality and hashing over both case and deck, the
 * kind predicates (detented, continuous, button) and the headphones case. Headphones is a per-deck
 * button that must sort after the crossfader and must not pass as a knob or a slider.
 */
#include "core/ControlID.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace padloom {
namespace {

// One expected row: a ControlID, the short name shown to the user, its text form and its index.
struct NameCase {
    ControlID id;
    const char* shortName;
    const char* text;
    int index;
};

// The index is the case's position, from 0 for jog to 12 for headphones, whichever deck the id was
// built with. shortName numbers decks from 1 (cue(0) is "CUE 1"), while text keeps the 0-based
// argument as written.
TEST(ControlIDTest, NamesAndIndicesFollowTheCaseOrder) {
    const NameCase cases[] = {
        {ControlID::jog(0), "PLATTER 1", "jog(0)", 0},
        {ControlID::play(1), "PLAY 2", "play(1)", 1},
        {ControlID::cue(0), "CUE 1", "cue(0)", 2},
        {ControlID::sync(1), "SYNC 2", "sync(1)", 3},
        {ControlID::loop(0), "LOOP 1", "loop(0)", 4},
        {ControlID::tempo(0), "TEMPO 1", "tempo(0)", 5},
        {ControlID::eqHigh(1), "HI 2", "eqHigh(1)", 6},
        {ControlID::eqMid(0), "MID 1", "eqMid(0)", 7},
        {ControlID::eqLow(1), "LOW 2", "eqLow(1)", 8},
        {ControlID::filter(0), "FILTER 1", "filter(0)", 9},
        {ControlID::fader(1), "VOLUME 2", "fader(1)", 10},
        {ControlID::crossfader(), "CROSSFADER", "crossfader", 11},
        {ControlID::headphones(1), "PHONES 2", "headphones(1)", 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.id.shortName(), c.shortName);
        EXPECT_EQ(c.id.text(), c.text);
        EXPECT_EQ(c.id.index(), c.index);
    }
}

// play(0) and play(1) differ only in deck, so a size of 4 shows that both == and the hash take the
// deck into account. A deck-less case like crossfader still equals itself.
TEST(ControlIDTest, EqualityAndHashUseCaseAndDeck) {
    std::unordered_set<ControlID> set{ControlID::play(0), ControlID::play(1), ControlID::cue(0),
                                      ControlID::crossfader()};
    EXPECT_EQ(set.size(), 4u);
    EXPECT_TRUE(set.count(ControlID::play(1)));
    EXPECT_FALSE(set.count(ControlID::cue(1)));
    EXPECT_NE(ControlID::play(0), ControlID::play(1));
    EXPECT_EQ(ControlID::crossfader(), ControlID::crossfader());
}

// Tempo and filter are detented but fader and crossfader are not, and being continuous does not
// imply being detented.
TEST(ControlIDTest, KindsMatchTheControlTable) {
    EXPECT_TRUE(ControlID::tempo(0).isDetented());
    EXPECT_TRUE(ControlID::filter(1).isDetented());
    EXPECT_FALSE(ControlID::fader(0).isDetented());
    EXPECT_FALSE(ControlID::crossfader().isDetented());
    EXPECT_TRUE(ControlID::crossfader().isContinuous());
    EXPECT_FALSE(ControlID::jog(0).isContinuous());
    EXPECT_TRUE(ControlID::loop(1).isButton());
    EXPECT_FALSE(ControlID::jog(1).isButton());
}

// The headphone switch came after the crossfader; it is a button with a deck and no value,
// so no range test that once ended at the crossfader takes it for a knob or a slider.
TEST(ControlIDTest, HeadphonesIsAPlainButtonOfItsDeck) {
    const ControlID id = ControlID::headphones(0);
    EXPECT_TRUE(id.isButton());
    EXPECT_FALSE(id.isContinuous());
    EXPECT_FALSE(id.isDetented());
    EXPECT_FALSE(id.isKnob());
    EXPECT_FALSE(id.isSlider());
    EXPECT_TRUE(id.hasDeck());
    EXPECT_NE(ControlID::headphones(0), ControlID::headphones(1));
    std::unordered_set<ControlID> set{ControlID::headphones(0), ControlID::headphones(1),
                                      ControlID::crossfader(), ControlID::play(0)};
    EXPECT_EQ(set.size(), 4u);
    // Ordering follows the case order shown above (crossfader index 11, headphones 12), so
    // headphones(0) sorts after crossfader.
    EXPECT_TRUE(ControlID::crossfader() < ControlID::headphones(0));
}

} // namespace
} // namespace padloom
