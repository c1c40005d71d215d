// The deck operations of each controller mode: the local engine sends nothing, the MIDI sender
// leaves the local decks alone, and a mode switch hands every operation over.
#include "core/AppModel.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace padloom {
namespace {

using test::makeTrack;

// What the local engine may change on deck 0 and the master, as one comparable value.
auto localState(const AppModel& m) {
    const Deck& D = m.deck(0);
    const DeckShared& S = D.shared;
    return std::make_tuple(D.playing, D.cuePreview, D.pos, D.cuePos, D.loopOn, D.loopBeats,
                           D.keylock, D.sync, D.bending, S.playing.load(), S.seekSeq.load(),
                           S.loopOn.load(), S.keylock.load(), S.bend.load(), S.scratchAccum.load(),
                           S.scratchSeq.load(), m.mixer().master().gain.load(), D.hotCues, D.beatOffset);
}

struct Operation {
    const char* name;
    std::function<void(AppModel&, double)> run; // with a value that differs on each pass
    bool sends;                                 // whether controller mode has a message for it
    bool actsLocally; // whether the local engine changes what localState holds
};

const Operation kOperations[] = {
    {"play button",
     [](AppModel& m, double) {
         m.buttonDown(ControlID::play(0));
         m.buttonUp(ControlID::play(0));
     },
     true, true},
    {"cue button",
     [](AppModel& m, double) {
         m.buttonDown(ControlID::cue(0));
         m.buttonUp(ControlID::cue(0));
     },
     true, true},
    {"loop button",
     [](AppModel& m, double) {
         m.buttonDown(ControlID::loop(0));
         m.buttonUp(ControlID::loop(0));
     },
     true, true},
    {"halve loop", [](AppModel& m, double) { m.extra(Extra::halveLoop, 0, 0); }, true, true},
    {"beat jump", [](AppModel& m, double) { m.extra(Extra::jumpForward, 0, 4); }, true, true},
    {"key lock", [](AppModel& m, double) { m.extra(Extra::keylock, 0, 0); }, true, true},
    {"scratch",
     [](AppModel& m, double) {
         m.scratchBegin(0);
         m.scratchMove(0, 0.3, 0.01);
         m.scratchEnd(0);
     },
     true, true},
    {"bend", [](AppModel& m, double) { m.bend(0, 0.5, 0.01); }, true, true},
    // Sets hot cue 1 on the first pass, jumps to it on the later ones.
    {"hot cue key",
     [](AppModel& m, double) {
         m.hotCueDown(0, 0);
         m.hotCueUp(0, 0);
     },
     true, true},
    {"beat-grid nudge", [](AppModel& m, double) { m.nudgeBeatGrid(0, 1.0 / 16); }, false, true},
    // The stored positions reach the mixer in both modes; only the message is the mode's.
    {"EQ knob", [](AppModel& m, double x) { m.setRaw(ControlID::eqLow(0), x); }, true, false},
    {"master volume", [](AppModel& m, double x) { m.setMasterVolume(x); }, false, true},
};

TEST(DeckOperationsTest, EachModeCarriesEveryOperationAndSwitchingHandsThemOver) {
    const auto model = AppModel::create();
    model->install(0, makeTrack(20));
    model->install(1, makeTrack(20));
    test::SentMessages sent;
    sent.attach(*model);

    const std::tuple<bool, double> passes[] = {{false, 0.4}, {true, 0.6}, {false, 0.3}};
    for (const auto& [controller, x] : passes) {
        model->setControllerMode(controller);
        sent.list.clear();
        for (const Operation& op : kOperations) {
            const auto before = localState(*model);
            op.run(*model, x);
            if (controller) {
                EXPECT_EQ(localState(*model), before)
                    << op.name << ": the local decks stay as they are";
                EXPECT_EQ(!sent.list.empty(), op.sends) << op.name;
            } else {
                if (op.actsLocally) {
                    EXPECT_NE(localState(*model), before) << op.name << ": the local engine acts";
                }
                EXPECT_TRUE(sent.list.empty()) << op.name << ": nothing goes out";
            }
            sent.list.clear();
        }
    }
}

TEST(DeckOperationsTest, TheTempoSliderOfAFollowingDeckIsHeldOnlyOnTheLocalEngine) {
    const auto model = AppModel::create();
    model->install(0, makeTrack(20, 44100, 120.0));
    model->install(1, makeTrack(20, 44100, 125.0));
    model->toggleSync(1);
    ASSERT_TRUE(model->isFollowing(1));
    const ControlID tempo = ControlID::tempo(1);
    const double held = model->rawValue(tempo);
    model->setRaw(tempo, 0.9);
    EXPECT_EQ(model->rawValue(tempo), held) << "sync keeps the slider";
    model->setControllerMode(true);
    model->setRaw(tempo, 0.9);
    EXPECT_EQ(model->rawValue(tempo), 0.9) << "the DJ software decides in controller mode";
}

} // namespace
} // namespace padloom
