// Controller mode played into the real Mixxx: every control of the surface, sent by our
// model through its real MIDI port, received on JACK and fed to Mixxx, must do in Mixxx what
// it does on our own decks. Mixxx starts once for all of these tests.

#include "MixxxSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <numbers>
#include <thread>

namespace padloom::test {
namespace {

// The single session every test uses. The environment creates it before the first test and deletes
// it after the last. Tests reach it through the fixture's `s`.
MixxxSession* session = nullptr;

class MixxxEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const auto started = std::chrono::steady_clock::now();
        session = new MixxxSession();
        // The timing is printed only for a ready session. A failed start is reported by each
        // test's SetUp, not here.
        if (session->ready()) {
            std::cout
                << "Mixxx start (launch to both tracks analysed): " << session->startSeconds()
                << " s; whole set-up "
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                << " s" << std::endl;
        }
    }
    void TearDown() override {
        delete session;
        session = nullptr;
    }
};
// Registering while statics are set up makes gtest run this SetUp and TearDown once around the
// whole run. The pointer is kept only so the call happens.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new MixxxEnvironment);

constexpr double kTurnSeconds = 1.8; // a platter turn in seconds of audio
// 800 ticks move 1.8 s of audio, so half a turn is 400 ticks, or 0.9 s. With the nudge below, one
// tick adds 0.45 × 1.8 / 800 ≈ 0.00101 s.
constexpr double kTicksPerTurn = 800;
// Our nudge: turning the platter at normal speed adds 0.45 to the speed.
constexpr double kNudgeSecondsPerTick = 0.45 * kTurnSeconds / kTicksPerTurn;
// Mixxx scrubs a paused deck with jog at 18 times the playing nudge.
constexpr double kPausedJogMultiplier = 18;

class MixxxControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(session, nullptr);
        // A session that did not start makes every test fail with its error and the end of Mixxx's
        // log.
        if (!session->ready()) {
            const std::string log = session->mixxxLog();
            FAIL() << session->error() << "\nthe end of Mixxx's log:\n"
                   << log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
        }
        s = session;
        model = &s->padloom();
        // Both decks are reset, then the test waits until neither plays, syncs, loops, scratches
        // or holds its key. Each test then starts from the same state, whatever the one before
        // left.
        for (int d = 0; d < 2; ++d)
            s->plain(d);
        const auto v = s->waitFor([](const ControlValues& v) {
            for (int d = 0; d < 2; ++d)
                if (v.deck(d, "play") != 0 || v.deck(d, "sync_enabled") != 0 ||
                    v.deck(d, "loop_enabled") != 0 || v.deck(d, "scratch_position_enable") != 0 ||
                    v.deck(d, "keylock") != 0)
                    return false;
            return true;
        });
        // The test reads an empty result as no answer from the probe within waitFor's limit.
        ASSERT_FALSE(v.empty()) << "the probe did not answer";
    }

    /// A tap on a button: pressed and released at once.
    void tap(ControlID id) {
        // Press and release reach the model back to back. deliver() then carries both messages to
        // Mixxx before anything is checked.
        model->buttonDown(id);
        model->buttonUp(id);
        ASSERT_TRUE(s->deliver());
    }
    void extra(Extra kind, int d) {
        model->extra(kind, d, 4);
        ASSERT_TRUE(s->deliver());
    }
    /// Seeks a paused deck to `fraction` of its track and waits until it rests there.
    ControlValues parkAt(int d, double fraction) {
        s->seek(d, fraction);
        s->waitFor([&](const ControlValues& v) {
            // The test expects the position on a 1/127 grid: 0.25 gives round(31.75) = 32, so
            // 32/127 ≈ 0.252.
            return std::abs(v.deck(d, "playposition") - std::round(fraction * 127) / 127) < 1e-6;
        });
        // Returns the values once the deck has come to rest, so callers read a settled position.
        return s->waitForRest(d);
    }
    /// The sum of the relative ticks in the messages delivered since `from` on `number`.
    int ticksSince(std::size_t from, std::uint8_t status, std::uint8_t number) const {
        // Relative values are centred on 64: 127 counts +63, 86 counts +22 and 0 counts −64. Only
        // messages with this status and number from index `from` on are summed.
        int sum = 0;
        const auto& all = s->delivered();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i][0] == status && all[i][1] == number) sum += all[i][2] - 64;
        return sum;
    }

    MixxxSession* s = nullptr;
    AppModel* model = nullptr;
};

// --- transport -------------------------------------------------------------------------------

TEST_F(MixxxControllerTest, PlayStartsAndStopsTheDeck) {
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE("deck " + std::to_string(d + 1));
        const double start = parkAt(d, 0.25).seconds(d);
        tap(ControlID::play(d));
        auto v = s->waitFor([&](const ControlValues& v) {
            // Being 0.3 s past the start shows the playhead moved, not just that the play flag was
            // set.
            return v.deck(d, "play") == 1 && v.seconds(d) > start + 0.3;
        });
        EXPECT_EQ(v.deck(d, "play"), 1);
        EXPECT_GT(v.seconds(d), start + 0.3) << "the deck plays";
        tap(ControlID::play(d));
        v = s->waitFor([&](const ControlValues& v) { return v.deck(d, "play") == 0; });
        EXPECT_EQ(v.deck(d, "play"), 0);
        const double stopped = s->waitForRest(d).seconds(d);
        // Two rests reading the same position show that the deck no longer moves.
        EXPECT_EQ(s->waitForRest(d).seconds(d), stopped) << "the deck stays where it stopped";
    }
}

TEST_F(MixxxControllerTest, CueSetsTheCuePointWhilePausedAndReturnsToItWhilePlaying) {
    const auto parked = parkAt(0, 0.3);
    const double point = parked.seconds(0);
    tap(ControlID::cue(0));
    auto v = s->waitFor([&](const ControlValues& v) {
        // Mixxx counts cue_point in samples of both channels. Dividing by twice the rate gives
        // seconds: at 44100 Hz, 88200 per second.
        return std::abs(v.deck(0, "cue_point") / (2 * v.deck(0, "track_samplerate")) - point) <
               0.01;
    });
    EXPECT_NEAR(v.deck(0, "cue_point") / (2 * v.deck(0, "track_samplerate")), point, 0.01)
        << "cue point in seconds (Mixxx counts samples of both channels)";
    EXPECT_EQ(v.deck(0, "play"), 0);

    tap(ControlID::play(0));
    // Playing more than half a second past the cue makes the return to it measurable.
    s->waitFor([&](const ControlValues& v) { return v.seconds(0) > point + 0.5; });
    tap(ControlID::cue(0));
    v = s->waitFor([&](const ControlValues& v) {
        return v.deck(0, "play") == 0 && std::abs(v.seconds(0) - point) < 0.05;
    });
    EXPECT_EQ(v.deck(0, "play"), 0) << "cue while playing stops";
    EXPECT_NEAR(v.seconds(0), point, 0.05) << "and returns to the cue point";
}

// --- loops and jumps -------------------------------------------------------------------------

TEST_F(MixxxControllerTest, LoopTogglesAFourBeatLoopAndHalvingAndDoublingChangeIt) {
    const auto parked = parkAt(0, 0.25);
    // Beat length in seconds: at 120 BPM a beat is 0.5 s, so the loop should be 2 s.
    const double beat = 60 / parked.deck(0, "bpm");
    const auto loopSeconds = [](const ControlValues& v) {
        return (v.deck(0, "loop_end_position") - v.deck(0, "loop_start_position")) /
               (2 * v.deck(0, "track_samplerate"));
    };
    tap(ControlID::loop(0));
    auto v = s->waitFor([&](const ControlValues& v) {
        return v.deck(0, "loop_enabled") == 1 && std::abs(loopSeconds(v) - 4 * beat) < 0.01;
    });
    ASSERT_EQ(v.deck(0, "loop_enabled"), 1);
    EXPECT_NEAR(loopSeconds(v), 4 * beat, 0.01);

    struct Step {
        Extra kind;
        double beats;
    };
    // The size goes 4 → 2 → 1 → 2: two halvings, then one doubling.
    for (const Step step :
         {Step{Extra::halveLoop, 2}, Step{Extra::halveLoop, 1}, Step{Extra::doubleLoop, 2}}) {
        SCOPED_TRACE(step.beats);
        extra(step.kind, 0);
        // Mixxx changes the size at once and moves the loop's end at its next audio buffer.
        v = s->waitFor([&](const ControlValues& v) {
            // The test waits for both the size and the loop length, since the size changes before
            // the end moves.
            return v.deck(0, "beatloop_size") == step.beats &&
                   std::abs(loopSeconds(v) - step.beats * beat) < 0.01;
        });
        EXPECT_EQ(v.deck(0, "beatloop_size"), step.beats);
        EXPECT_NEAR(loopSeconds(v), step.beats * beat, 0.01);
        EXPECT_EQ(v.deck(0, "loop_enabled"), 1);
    }

    tap(ControlID::loop(0));
    v = s->waitFor([](const ControlValues& v) { return v.deck(0, "loop_enabled") == 0; });
    EXPECT_EQ(v.deck(0, "loop_enabled"), 0) << "a second press leaves the loop";
}

TEST_F(MixxxControllerTest, BeatJumpsMoveFourBeatsEitherWay) {
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE("deck " + std::to_string(d + 1));
        const auto parked = parkAt(d, 0.4);
        const double start = parked.seconds(d);
        // At 120 BPM four beats are 2 s.
        const double fourBeats = 4 * 60 / parked.deck(d, "bpm");
        extra(Extra::jumpForward, d);
        auto v = s->waitFor(
            [&](const ControlValues& v) { return v.seconds(d) > start + fourBeats / 2; });
        EXPECT_NEAR(s->waitForRest(d).seconds(d), start + fourBeats, 0.02);
        extra(Extra::jumpBack, d);
        v = s->waitFor(
            [&](const ControlValues& v) { return v.seconds(d) < start + fourBeats / 2; });
        EXPECT_NEAR(s->waitForRest(d).seconds(d), start, 0.02);
    }
}

TEST_F(MixxxControllerTest, KeyLockSwitchesOnAndOffPerDeck) {
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE("deck " + std::to_string(d + 1));
        // The press and the release both go out before the question, so an answer of 1 means
        // the release did not switch it back.
        extra(Extra::keylock, d);
        auto v = s->waitFor([&](const ControlValues& v) { return v.deck(d, "keylock") == 1; });
        EXPECT_EQ(v.deck(d, "keylock"), 1);
        // Each deck has its own switch: the other deck must stay off.
        EXPECT_EQ(v.deck(1 - d, "keylock"), 0) << "the other deck's switch moved";
        extra(Extra::keylock, d);
        v = s->waitFor([&](const ControlValues& v) { return v.deck(d, "keylock") == 0; });
        EXPECT_EQ(v.deck(d, "keylock"), 0);
    }
}

TEST_F(MixxxControllerTest, AHotCueKeySetsMixxxsHotCueJumpsBackToItAndShiftDeletesIt) {
    const auto parked = parkAt(1, 0.3);
    const double point = parked.seconds(1);
    const double samplesPerSecond = 2 * parked.deck(1, "track_samplerate");
    // The key's slot 1 is expected in Mixxx's hotcue_2. A negative position means the slot is
    // empty, as the checks below use it.
    const auto hotCue = [&](const ControlValues& v) { return v.deck(1, "hotcue_2_position"); };
    model->hotCueDown(1, 1);
    model->hotCueUp(1, 1);
    ASSERT_TRUE(s->deliver());
    const double deadline = 30;
    ControlValues cues;
    // Polls every 10 ms for up to 30 s until slot 2 has a position. On a timeout `cues` keeps the
    // last reading and the checks below fail on it.
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < deadline;) {
        cues = s->hotCues();
        if (!cues.empty() && hotCue(cues) >= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(cues.empty()) << "the probe did not answer";
    EXPECT_NEAR(hotCue(cues) / samplesPerSecond, point, 0.01) << "hot cue 2 where the deck stood";
    EXPECT_LT(cues.deck(1, "hotcue_1_position"), 0) << "only the key's own slot";
    EXPECT_LT(cues.deck(0, "hotcue_2_position"), 0) << "only the key's own deck";

    // Pressed again on the stopped deck elsewhere: a preview while held, back at the cue after.
    parkAt(1, 0.6);
    model->hotCueDown(1, 1);
    model->hotCueUp(1, 1);
    ASSERT_TRUE(s->deliver());
    // A set hot cue on a paused deck elsewhere must leave the deck paused and back at the cue
    // point.
    auto v = s->waitFor([&](const ControlValues& v) {
        return v.deck(1, "play") == 0 && std::abs(v.seconds(1) - point) < 0.05;
    });
    EXPECT_NEAR(v.seconds(1), point, 0.05);
    EXPECT_EQ(v.deck(1, "play"), 0);

    model->clearHotCue(1, 1);
    ASSERT_TRUE(s->deliver());
    // The same polling, now waiting for the slot to read negative again.
    for (const auto start = std::chrono::steady_clock::now();
         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < deadline;) {
        cues = s->hotCues();
        if (!cues.empty() && hotCue(cues) < 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(hotCue(cues), 0) << "deleted";
}

// --- knobs, faders, tempo ----------------------------------------------------------------------

struct KnobCase {
    const char* name;
    // A per-deck ID factory, so one case covers both decks.
    ControlID (*id)(int);
    const char* group; // with %d for the deck number
    const char* key;
    double low, centre, high; // Mixxx's value at 0, at the centre and at 127
};

// Replaces the first "%d" with the deck number counted from 1: "[QuickEffectRack1_[Channel%d]]"
// with d = 1 gives "[QuickEffectRack1_[Channel2]]".
std::string groupOf(const char* pattern, int d) {
    std::string g = pattern;
    const auto at = g.find("%d");
    if (at != std::string::npos) g.replace(at, 2, std::to_string(d + 1));
    return g;
}

TEST_F(MixxxControllerTest, EveryKnobReachesItsEndsAndCentreInsideItsRange) {
    const KnobCase cases[] = {
        {"HI", ControlID::eqHigh, "[EqualizerRack1_[Channel%d]_Effect1]", "parameter3", 0, 1, 4},
        {"MID", ControlID::eqMid, "[EqualizerRack1_[Channel%d]_Effect1]", "parameter2", 0, 1, 4},
        {"LOW", ControlID::eqLow, "[EqualizerRack1_[Channel%d]_Effect1]", "parameter1", 0, 1, 4},
        {"FILTER", ControlID::filter, "[QuickEffectRack1_[Channel%d]]", "super1", 0, 0.5, 1},
    };
    for (const auto& c : cases) {
        for (int d = 0; d < 2; ++d) {
            const std::string group = groupOf(c.group, d);
            for (const double raw : {0.0, 0.5, 1.0}) {
                SCOPED_TRACE(std::string(c.name) + " deck " + std::to_string(d + 1) + " at " +
                             std::to_string(raw));
                // Raw 0.5 must give the centre exactly. For the EQs that is 1, not the midpoint 2
                // of 0–4, so the centre checks the curve as well as the ends.
                const double want = raw == 0 ? c.low : raw == 1 ? c.high : c.centre;
                model->setRaw(c.id(d), raw);
                ASSERT_TRUE(s->deliver());
                const auto v = s->values();
                EXPECT_EQ(v(group, c.key), want) << "exactly, never a hair outside the range";
                // The "#parameter" key holds the knob position from 0 to 1, which must equal the
                // raw value exactly.
                EXPECT_EQ(v(group, std::string(c.key) + "#parameter"), raw) << "knob position";
            }
            // Each knob goes back to its centre before the next deck, so later tests find it
            // neutral.
            model->setRaw(c.id(d), 0.5);
            ASSERT_TRUE(s->deliver());
        }
    }
    // Mixxx logs "outside of limits" when it clamps a value. Its absence shows every value sent
    // lay inside the range.
    EXPECT_EQ(s->mixxxLog().find("outside of limits"), std::string::npos)
        << "Mixxx clamped a value";
}

TEST_F(MixxxControllerTest, FadersAndCrossfaderFollowTheirSlots) {
    for (int d = 0; d < 2; ++d) {
        for (const double raw : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE("fader deck " + std::to_string(d + 1) + " at " + std::to_string(raw));
            model->setRaw(ControlID::fader(d), raw);
            ASSERT_TRUE(s->deliver());
            const auto v = s->values();
            // The position is on the 1/127 grid: 0.5 gives round(63.5) = 64, so 64/127 ≈ 0.504.
            // The volume itself is compared only at the two ends.
            EXPECT_NEAR(v.deck(d, "volume#parameter"), std::round(raw * 127) / 127, 1e-9);
            if (raw != 0.5) {
                EXPECT_EQ(v.deck(d, "volume"), raw);
            }
        }
    }
    // The crossfader runs from −1 to 1, with 0.5 landing exactly on the centre 0.
    for (const auto& [raw, want] : {std::pair{0.0, -1.0}, {0.5, 0.0}, {1.0, 1.0}}) {
        SCOPED_TRACE("crossfader at " + std::to_string(raw));
        model->setRaw(ControlID::crossfader(), raw);
        ASSERT_TRUE(s->deliver());
        EXPECT_EQ(s->values()("[Master]", "crossfader"), want);
    }
}

TEST_F(MixxxControllerTest, TempoSliderTopIsFasterCentreIsNormal) {
    for (int d = 0; d < 2; ++d) {
        for (const auto& [raw, want] : {std::pair{0.0, -1.0}, {0.5, 0.0}, {1.0, 1.0}}) {
            SCOPED_TRACE("tempo deck " + std::to_string(d + 1) + " at " + std::to_string(raw));
            model->setRaw(ControlID::tempo(d), raw);
            ASSERT_TRUE(s->deliver());
            const auto v = s->values();
            // rate times rate_dir gives +1 at the top even when the direction is reversed.
            EXPECT_EQ(v.deck(d, "rate") * v.deck(d, "rate_dir"), want)
                << "+1 is the fastest end of the range";
        }
    }
}

// --- sync --------------------------------------------------------------------------------------

TEST_F(MixxxControllerTest, ATapOnSyncLocksAndTheNextTapUnlocks) {
    // Mixxx syncs to a deck that is playing and audible: both faders up, crossfader centred.
    model->setRaw(ControlID::fader(0), 1);
    model->setRaw(ControlID::fader(1), 1);
    // All three controls go out in one delivery before the decks are parked and started.
    model->setRaw(ControlID::crossfader(), 0.5);
    ASSERT_TRUE(s->deliver());
    parkAt(0, 0.2);
    parkAt(1, 0.2);
    tap(ControlID::play(0));
    tap(ControlID::play(1));
    auto v = s->waitFor(
        [](const ControlValues& v) { return v.deck(0, "play") == 1 && v.deck(1, "play") == 1; });
    const double leader = v.deck(0, "bpm");
    // Deck 2 must start near 126 BPM so that following deck 1 shows as a change.
    ASSERT_NEAR(v.deck(1, "bpm"), 126, 1) << v.dump();

    tap(ControlID::sync(1)); // pressed and released within a few milliseconds
    // Mixxx's engine takes the request at its next audio buffer.
    v = s->waitFor([&](const ControlValues& v) {
        return v.deck(1, "sync_enabled") == 1 && std::abs(v.deck(1, "bpm") - leader) < 0.01;
    });
    EXPECT_EQ(v.deck(1, "sync_enabled"), 1) << "the release did not undo the lock";
    EXPECT_NEAR(v.deck(1, "bpm"), leader, 0.01) << "deck 2 follows deck 1's tempo";
    // Mixxx 2.3's own binding would undo a press released within 300 ms; well past that,
    // the lock holds.
    v = s->waitFor([](const ControlValues& v) { return v.deck(1, "sync_enabled") != 1; }, 0.6);
    // The lock must still hold after the 0.6 s limit, so these are the values waitFor returns when
    // it gives up.
    EXPECT_EQ(v.deck(1, "sync_enabled"), 1) << "the lock holds";

    tap(ControlID::sync(1));
    v = s->waitFor([](const ControlValues& v) { return v.deck(1, "sync_enabled") == 0; });
    EXPECT_EQ(v.deck(1, "sync_enabled"), 0) << "the next tap unlocks";
}

// --- platter -----------------------------------------------------------------------------------

TEST_F(MixxxControllerTest, HalfATurnOfScratchMovesTheRecordByItsSeconds) {
    struct Case {
        const char* name;
        // Movement in seconds of audio; the sign gives the direction.
        double seconds; // platter movement in seconds of audio
    };
    for (const Case c :
         {Case{"forwards", kTurnSeconds / 2}, Case{"backwards", -kTurnSeconds / 2}}) {
        SCOPED_TRACE(c.name);
        // The middle of the track leaves room for half a turn either way.
        const double start = parkAt(0, 0.5).seconds(0);
        // Only this case's messages are counted, from here on.
        const std::size_t from = s->delivered().size();
        model->scratchBegin(0);
        ASSERT_TRUE(s->deliver());
        auto v = s->waitFor(
            [](const ControlValues& v) { return v.deck(0, "scratch_position_enable") == 1; });
        EXPECT_EQ(v.deck(0, "scratch_position_enable"), 1)
            << "a touch on the platter takes the record";

        // The hand moves the platter over half a second, one movement per display frame.
        constexpr int kFrames = 30;
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            // 16667 µs ≈ 1/60 s. The absolute deadline keeps delays from adding up over the 30
            // frames.
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next); // the display's frame rate, not a wait
            // Each frame moves 1/30 of the distance: 0.9 / 30 = 0.03 s.
            model->scratchMove(0, c.seconds / kFrames, 1.0 / 60);
            ASSERT_TRUE(s->deliver());
        }
        // 0.9 / 1.8 × 800 = 400 ticks forward, or −400 backwards.
        EXPECT_EQ(ticksSince(from, 0xB0, 34), std::lround(c.seconds / kTurnSeconds * kTicksPerTurn))
            << "the bytes our port sent carry half a turn";
        v = s->waitForRest(0); // the hand rests on the platter
        model->scratchEnd(0);
        ASSERT_TRUE(s->deliver());
        v = s->waitFor(
            [](const ControlValues& v) { return v.deck(0, "scratch_position_enable") == 0; });
        EXPECT_EQ(v.deck(0, "scratch_position_enable"), 0) << "letting go hands the record back";
        const double moved = s->waitForRest(0).seconds(0) - start;
        std::cout << "Scratch " << c.name << ": moved " << moved << " s for " << c.seconds << " s"
                  << std::endl;
        // A 15% margin: ±0.135 s for a 0.9 s movement.
        EXPECT_NEAR(moved, c.seconds, 0.15 * std::abs(c.seconds));
    }
}

TEST_F(MixxxControllerTest, AHandOnAPlayingRecordHoldsItAndLettingGoPlaysOn) {
    const double start = parkAt(0, 0.3).seconds(0);
    tap(ControlID::play(0));
    s->waitFor([&](const ControlValues& v) {
        return v.deck(0, "play") == 1 && v.seconds(0) > start + 0.3;
    });
    model->scratchBegin(0);
    ASSERT_TRUE(s->deliver());
    const auto held = s->waitForRest(0);
    EXPECT_EQ(held.deck(0, "scratch_position_enable"), 1);
    // Two rests at the same position show that the resting hand holds the record still.
    EXPECT_EQ(s->waitForRest(0).seconds(0), held.seconds(0))
        << "the record stays under the resting hand";
    model->scratchEnd(0);
    ASSERT_TRUE(s->deliver());
    const auto v =
        s->waitFor([&](const ControlValues& v) { return v.seconds(0) > held.seconds(0) + 0.3; });
    // More than 0.3 s past the hold shows that playback went on.
    EXPECT_GT(v.seconds(0), held.seconds(0) + 0.3) << "it plays on once let go";
    EXPECT_EQ(v.deck(0, "play"), 1);
    EXPECT_EQ(v.deck(0, "scratch_position_enable"), 0);
}

TEST_F(MixxxControllerTest, ANudgeBurstLosesNoTick) {
    struct Case {
        const char* name;
        bool paced; // one message per display frame, or all at once
    };
    for (const Case c :
         {Case{"all messages at once", false}, Case{"one message per frame", true}}) {
        SCOPED_TRACE(c.name);
        const double start = parkAt(0, 0.3).seconds(0);
        const std::size_t from = s->delivered().size();
        // 30 movements of the ring, 8 ticks each (a hundredth of a turn).
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < 30; ++i) {
            // 2π × 8 / 800 radians is 8 ticks, so 30 movements make 240 ticks.
            model->bend(0, 2 * std::numbers::pi * 8 / kTicksPerTurn, 1.0 / 60);
            if (c.paced) {
                next += std::chrono::microseconds(16667);
                std::this_thread::sleep_until(next); // the display's frame rate, not a wait
                ASSERT_TRUE(s->deliver());
            }
        }
        // Unpaced, this one delivery carries all 30 movements at once.
        ASSERT_TRUE(s->deliver());
        const int ticks = ticksSince(from, 0xB0, 33);
        EXPECT_NEAR(ticks, 240, 1) << "what our port sent";
        const double moved = s->waitForRest(0).seconds(0) - start;
        // 240 × 0.0010125 × 18 ≈ 4.37 s; the 5% margin is about 0.22 s.
        const double expected = ticks * kNudgeSecondsPerTick * kPausedJogMultiplier;
        std::cout << "Nudge, " << c.name << ": " << ticks << " ticks moved " << moved
                  << " s, expected " << expected << " s" << std::endl;
        EXPECT_NEAR(moved, expected, 0.05 * expected) << "every tick moved the paused record";
    }
}

// --- feedback: Mixxx's state on our surface ----------------------------------------------------

// The probe's commands for Mixxx's own controls (ControlProbe.midi.xml).
constexpr std::uint8_t kMixxxPlay = 0x03, kMixxxSync = 0x04, kMixxxLoop = 0x05, kMixxxEject = 0x06,
                       kMixxxLoad = 0x07;

// Deck index 0 or 1, not checked against the size of `decks`.
const RemoteDeck& remote(const AppModel& m, int d) {
    return m.remote().decks[static_cast<std::size_t>(d)];
}

TEST_F(MixxxControllerTest, MixxxsOwnPlayShowsOnTheSurfaceAndOurPlayStopsItWithoutAnEcho) {
    // Waits until deck 1 shows as loaded, paused and of known length. Only then does the rest of
    // the test read the surface.
    ASSERT_TRUE(s->waitForSurface([](const AppModel& m) {
        const RemoteDeck* r = m.remoteShown(0);
        return r && r->loaded && !r->playing && r->duration > 0;
    })) << "Mixxx never answered";
    EXPECT_EQ(model->answeringText(), "Mixxx is answering");
    // The test expects a track about 30 s long.
    EXPECT_NEAR(remote(*model, 0).duration, 30, 0.5);
    const double start = parkAt(0, 0.25).seconds(0);
    ASSERT_TRUE(s->waitForSurface([&](const AppModel& m) {
        return std::abs(remote(m, 0).seconds() - start) < 0.05;
    })) << "the overview and platter show " << remote(*model, 0).seconds() << " s, Mixxx " << start;
    // The count before Mixxx's own click. Any later rise while Mixxx alone acts is feedback sent
    // back out.
    const std::size_t sentBefore = s->sentCount();

    // Mixxx's own play button, as the DJ clicks it on Mixxx's screen.
    const auto clicked = std::chrono::steady_clock::now();
    s->mixxxControl(0, kMixxxPlay, 127);
    ASSERT_TRUE(s->waitForSurface([](const AppModel& m) { return remote(m, 0).playing; }))
        << "the PLAY light stayed off";
    // The delay is printed, not asserted.
    const double lit = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked).count();
    std::cout << "Mixxx's play to our PLAY light: " << lit << " ms" << std::endl;
    // The platter turns: the position moves on while Mixxx plays.
    ASSERT_TRUE(s->waitForSurface([&](const AppModel& m) { return remote(m, 0).seconds() > start + 0.5; }))
        << "the platter stands at " << remote(*model, 0).seconds() << " s";
    EXPECT_EQ(s->sentCount(), sentBefore) << "feedback was echoed back to Mixxx";
    // The local deck stays silent while Mixxx's deck plays.
    EXPECT_FALSE(model->deck(0).playing) << "the silenced local deck started";
    EXPECT_FALSE(model->deck(0).shared.playing.load());

    // Our own PLAY stops Mixxx's deck, and the light follows.
    tap(ControlID::play(0));
    // The count right after our own tap: the light that follows must add nothing.
    const std::size_t sentByTap = s->sentCount();
    auto v = s->waitFor([](const ControlValues& v) { return v.deck(0, "play") == 0; });
    EXPECT_EQ(v.deck(0, "play"), 0) << "our PLAY did not stop Mixxx";
    ASSERT_TRUE(s->waitForSurface([](const AppModel& m) { return !remote(m, 0).playing; }))
        << "the PLAY light stayed on";
    const double stopped = s->waitForRest(0).seconds(0);
    ASSERT_TRUE(s->waitForSurface([&](const AppModel& m) {
        return std::abs(remote(m, 0).seconds() - stopped) < 0.05;
    }));
    EXPECT_EQ(s->sentCount(), sentByTap) << "the light's change went back out";
    EXPECT_EQ(s->values().deck(0, "play"), 0) << "an echo started Mixxx's deck again";
    EXPECT_GT(s->fedBack(), 0u);
    // The model counts feedback outside the map in `ignored`, which must stay 0.
    EXPECT_EQ(model->remote().ignored, 0u) << "Mixxx's feedback had messages outside the map";
}

TEST_F(MixxxControllerTest, MixxxsSyncLoopAndLoadShowOnTheSurface) {
    // Sync on deck 2 (126 BPM) takes deck 1's tempo (120 BPM): light, BPM and tempo read-outs.
    s->mixxxControl(1, kMixxxSync, 127);
    const auto synced = s->waitFor([](const ControlValues& v) {
        return v.deck(1, "sync_enabled") == 1 && std::abs(v.deck(1, "bpm") - 120) < 0.01;
    });
    ASSERT_EQ(synced.deck(1, "sync_enabled"), 1) << synced.dump();
    // The tempo offset as a fraction: rate × rateRange, negated when rate_dir is negative. Here
    // 120/126 − 1 ≈ −0.0476.
    const double offset = synced.deck(1, "rate") * synced.deck(1, "rateRange") *
                          (synced.deck(1, "rate_dir") < 0 ? -1 : 1);
    EXPECT_NEAR(offset, 120.0 / 126 - 1, 1e-3) << "Mixxx's own tempo change";
    EXPECT_TRUE(s->waitForSurface([&](const AppModel& m) {
        const RemoteDeck* r = m.remoteShown(1);
        // The BPM must be within 1/32 and the tempo offset within 2/16383 of Mixxx's values.
        return r && r->sync && std::abs(r->bpm - 120) < 1.0 / 32 &&
               std::abs(r->tempoOffset - offset) < 2.0 / 16383;
    })) << "sync " << remote(*model, 1).sync << ", BPM " << remote(*model, 1).bpm << ", tempo "
        << remote(*model, 1).tempoOffset << " for " << offset;
    s->mixxxControl(1, kMixxxSync, 0);
    EXPECT_TRUE(s->waitForSurface([](const AppModel& m) { return !remote(m, 1).sync; }));

    // A loop of 8 beats, then out of it: the LOOP light and the loop length.
    parkAt(0, 0.25);
    // Value 8 asks for an 8-beat loop; 0 ends it below.
    s->mixxxControl(0, kMixxxLoop, 8);
    EXPECT_TRUE(s->waitForSurface([](const AppModel& m) {
        return remote(m, 0).loopOn && remote(m, 0).loopBeats == 8;
    })) << "loop " << remote(*model, 0).loopOn << " of " << remote(*model, 0).loopBeats;
    s->mixxxControl(0, kMixxxLoop, 0);
    EXPECT_TRUE(s->waitForSurface([](const AppModel& m) { return !remote(m, 0).loopOn; }));

    // Deck 1 emptied, then given deck 2's track.
    s->mixxxControl(0, kMixxxEject, 127);
    EXPECT_TRUE(s->waitForSurface([](const AppModel& m) { return !remote(m, 0).loaded; }));
    // Value 2 loads deck 2's track, so deck 1 must then show 126 BPM.
    s->mixxxControl(0, kMixxxLoad, 2);
    EXPECT_TRUE(s->waitForSurface([](const AppModel& m) {
        return remote(m, 0).loaded && std::abs(remote(m, 0).bpm - 126) < 1.0 / 32;
    })) << "loaded " << remote(*model, 0).loaded << ", BPM " << remote(*model, 0).bpm;
    EXPECT_EQ(model->remote().ignored, 0u);
}

// --- Mixxx's log -------------------------------------------------------------------------------

TEST_F(MixxxControllerTest, TheMappingRanWithoutAScriptErrorOrWarning) {
    // The log is read once the other tests have run, so it covers the whole session.
    const std::string log = s->mixxxLog();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.find("Padloom-scripts.js"), std::string::npos) << "Mixxx loaded our script";
    for (const char* bad : {"Uncaught exception", "SyntaxError", "ReferenceError", "TypeError",
                            "Invalid script function", "outside of limits", "clamped"}) {
        EXPECT_EQ(log.find(bad), std::string::npos) << "Mixxx logged \"" << bad << "\"";
    }
}

} // namespace
} // namespace padloom::test
