// Keys by physical position: repeats, modifiers, shift, volume, the key sheet, Teach keys.
#include "AppFixture.h"

#include "app/KeyMap.h"

namespace padloom::test {
namespace {

using KeysTest = AppWindowTest;

TEST_F(KeysTest, HoldingSPressesPlayOnceAndReleasesOnce) {
    root->setRunning(false);
    model->setControllerMode(true);
    // SentMessages attached to the model collects every message it sends as a hex string, so the
    // test can check counts and leading bytes.
    SentMessages sent;
    sent.attach(*model);
    // press returns whether the key was taken; in controller mode a first press of S is taken.
    EXPECT_TRUE(press(Scan::s));
    for (int i = 0; i < 5; ++i) {
        // X11 repeats a held key as release-press pairs marked as repeats.
        release(Scan::s, Qt::NoModifier, true);
        press(Scan::s, Qt::NoModifier, true);
    }
    // Ten repeat events later there is still only the message from the first press, and play(0)
    // stays held until the real release.
    ASSERT_EQ(sent.list.size(), 1u);
    EXPECT_TRUE(model->heldButtons().count(ControlID::play(0)));
    release(Scan::s);
    ASSERT_EQ(sent.list.size(), 2u);
    // The pair is a note-on starting 90, then its note-off starting 80.
    EXPECT_EQ(sent.list[0].substr(0, 2), "90");
    EXPECT_EQ(sent.list[1].substr(0, 2), "80");
    EXPECT_TRUE(model->heldButtons().empty());

    model->setControllerMode(false);
    press(Scan::s);
    press(Scan::s, Qt::NoModifier, true);
    press(Scan::s, Qt::NoModifier, true);
    release(Scan::s);
    EXPECT_TRUE(model->deck(0).playing); // toggled once, not three times
}

TEST_F(KeysTest, CommandKeysArePassedOnAndTheReleaseStillLetsGo) {
    model->setControllerMode(true);
    SentMessages sent;
    sent.attach(*model);
    EXPECT_TRUE(press(Scan::s));
    for (const Qt::KeyboardModifiers mods :
         {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        EXPECT_FALSE(press(Scan::s, mods)) << "a modified key goes on to the menus";
    }
    EXPECT_EQ(sent.list.size(), 1u);
    // A release that carries Control still sends the note-off for the S held before the modifiers,
    // so no button is left held down.
    release(Scan::s, Qt::ControlModifier);
    EXPECT_EQ(sent.list.size(), 2u);
    EXPECT_TRUE(model->heldButtons().empty());

    model->setControllerMode(false);
    // Locally, too, a modified S is not taken and deck 0 stays stopped.
    EXPECT_FALSE(press(Scan::s, Qt::ControlModifier));
    EXPECT_FALSE(model->deck(0).playing);
}

TEST_F(KeysTest, VolumeStepsRampWithRepeatsAndStopAtTheirLimits) {
    struct Case {
        double start;
        quint32 key;
        int presses;
        double expected;
    };
    // From these cases, a press and a repeat each move the volume 0.03 (0.5 to 0.56, and 0.5 to
    // 0.47). The volume stops at 1.2 above and 0 below, so 1.17 plus three steps gives 1.2 and
    // 0.02 minus three gives 0.
    const Case cases[] = {
        {1.17, Scan::equal, 3, 1.2},
        {0.02, Scan::minus, 3, 0.0},
        {0.5, Scan::equal, 2, 0.56},
        {0.5, Scan::minus, 1, 0.47},
    };
    for (const Case& c : cases) {
        model->setMasterVolume(c.start);
        for (int i = 0; i < c.presses; ++i)
            EXPECT_TRUE(press(c.key, Qt::NoModifier, i > 0));
        EXPECT_NEAR(model->masterVolume(), c.expected, 1e-9) << c.start;
        // In local mode the mixer's gain follows the model's volume; it is compared as a float,
        // hence the looser bound.
        EXPECT_NEAR(model->mixer().master().gain.load(), c.expected, 1e-6) << c.start;
    }
    model->setMasterVolume(0.5);
    model->setControllerMode(true);
    // The gain is read before the press so it can be compared unchanged afterwards, while the
    // model's own volume still moves one step, from 0.5 to 0.53.
    const float silent = model->mixer().master().gain.load();
    press(Scan::equal);
    EXPECT_NEAR(model->masterVolume(), 0.53, 1e-9);
    EXPECT_EQ(model->mixer().master().gain.load(), silent)
        << "the mixer keeps its gain in controller mode";
}

TEST_F(KeysTest, EscapeClosesTheKeySheetBeforeItLeavesPadMode) {
    view().setPadMode(true);
    ASSERT_TRUE(model->padMode());
    // In pad mode a slash opens the key sheet; the first escape is spent on the sheet and only the
    // second leaves pad mode.
    press(Scan::slash);
    EXPECT_TRUE(windowState->showKeys);
    press(Scan::escape);
    EXPECT_FALSE(windowState->showKeys);
    EXPECT_TRUE(model->padMode()) << "esc only closed the sheet";
    press(Scan::escape);
    EXPECT_FALSE(model->padMode());

    press(Scan::slash, Qt::NoModifier, true);
    EXPECT_FALSE(windowState->showKeys) << "a repeated / does not open the sheet";
    // A fresh slash opens the sheet, and the next fresh one closes it again.
    press(Scan::slash);
    EXPECT_TRUE(windowState->showKeys);
    press(Scan::slash);
    EXPECT_FALSE(windowState->showKeys);
}

TEST_F(KeysTest, BeatJumpsAreOneBeatWithShiftAndFourWithout) {
    // Z jumps back four beats, and one with shift. From position 20 the deck goes to 20 − 4 beats,
    // then one beat further, to 20 − 5 beats.
    const double beat = model->deck(0).beatLength();
    model->seek(0, 20);
    press(Scan::z);
    EXPECT_NEAR(model->deck(0).pos, 20 - 4 * beat, 1e-9);
    press(Scan::z, Qt::ShiftModifier);
    EXPECT_NEAR(model->deck(0).pos, 20 - 5 * beat, 1e-9);
    // A press that carries Shift also sets the window's shiftHeld flag.
    EXPECT_TRUE(windowState->shiftHeld);
    release(Scan::z, Qt::ShiftModifier);

    // Shift tracked on its own key, as modifier changes arrive.
    key(QEvent::KeyRelease, 50, Qt::NoModifier, false, Qt::Key_Shift);
    // Events for the Shift key itself set and clear the flag, whichever key was used before.
    EXPECT_FALSE(windowState->shiftHeld);
    key(QEvent::KeyPress, 50, Qt::ShiftModifier, false, Qt::Key_Shift);
    EXPECT_TRUE(windowState->shiftHeld);
}

TEST_F(KeysTest, BracketsSwitchEachDecksKeyLockAndControllerModeSendsIt) {
    // Locally each press flips its own deck's switch, in the model and in the mixer's record.
    struct Step {
        quint32 scan;
        bool deck1, deck2;
    };
    // Each step gives the expected keylock of both decks after one press and release: [ flips deck
    // 1 and ] flips deck 2, so four steps go on, on, off, off.
    const Step steps[] = {{Scan::leftBracket, true, false},
                          {Scan::rightBracket, true, true},
                          {Scan::leftBracket, false, true},
                          {Scan::rightBracket, false, false}};
    for (const Step& s : steps) {
        EXPECT_TRUE(press(s.scan));
        release(s.scan);
        EXPECT_EQ(model->deck(0).keylock, s.deck1) << s.scan;
        EXPECT_EQ(model->deck(1).keylock, s.deck2) << s.scan;
        EXPECT_EQ(model->deck(0).shared.keylock.load(), s.deck1) << s.scan;
        EXPECT_EQ(model->deck(1).shared.keylock.load(), s.deck2) << s.scan;
    }
    // A held key's repeats do not flip it again.
    press(Scan::leftBracket);
    // After the steps deck 1 was off; the fresh press turns it on, and the repeat before the
    // release does not turn it back off.
    press(Scan::leftBracket, Qt::NoModifier, true);
    release(Scan::leftBracket);
    EXPECT_TRUE(model->deck(0).keylock);

    // In controller mode the DJ program switches: the note pair goes out, nothing local moves.
    model->setControllerMode(true);
    SentMessages sent;
    sent.attach(*model);
    press(Scan::rightBracket);
    release(Scan::rightBracket);
    // Deck 2's pair starts with 91 and 81, while deck 1's keys use 90 and 80, as the number-key
    // and hot-cue messages below also show.
    EXPECT_EQ(sent.list, (std::vector<std::string>{"91 1A 7F", "81 1A 00"}));
    // Deck 2's keylock stays off, as the last local step left it.
    EXPECT_FALSE(model->deck(1).keylock);
}

TEST_F(KeysTest, NumberKeysCueEachDeckInTheHeadphonesAndShiftTurnsBlendAndLevel) {
    // 1 and 2 flip their own deck's headphone switch; a held key's repeats do not flip it again.
    struct Step {
        quint32 scan;
        bool deck1, deck2;
    };
    // The same pattern as the brackets: 1 flips deck 1's cue and 2 flips deck 2's. Each step has a
    // repeat between press and release.
    const Step steps[] = {{Scan::one, true, false},
                          {Scan::two, true, true},
                          {Scan::one, false, true},
                          {Scan::two, false, false}};
    for (const Step& s : steps) {
        EXPECT_TRUE(press(s.scan));
        press(s.scan, Qt::NoModifier, true);
        release(s.scan);
        EXPECT_EQ(model->headphoneCue(0), s.deck1) << s.scan;
        EXPECT_EQ(model->headphoneCue(1), s.deck2) << s.scan;
    }

    // Shift 2 blends towards the master, shift 1 back to the cue; held, the key ramps.
    ASSERT_FLOAT_EQ(model->headphoneMix(), 0.0f);
    // Shift 2 raises the blend from 0, and its repeat raises it further.
    press(Scan::two, Qt::ShiftModifier);
    const float once = model->headphoneMix();
    EXPECT_GT(once, 0.0f);
    press(Scan::two, Qt::ShiftModifier, true);
    EXPECT_GT(model->headphoneMix(), once);
    release(Scan::two, Qt::ShiftModifier);
    // A hundred shift-1 presses, all but the first marked as repeats, bring the blend down to 0,
    // where it stops.
    for (int i = 0; i < 100; ++i)
        press(Scan::one, Qt::ShiftModifier, i > 0);
    release(Scan::one, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(model->headphoneMix(), 0.0f);
    // Turning the blend flips no switch.
    EXPECT_FALSE(model->headphoneCue(0));
    EXPECT_FALSE(model->headphoneCue(1));

    // Shift with the volume keys moves the headphone level and leaves the master alone.
    const double master = model->masterVolume();
    const float level = model->headphoneLevel();
    // Shift with minus lowers the headphone level and shift with equal raises it; the master
    // volume must stay exactly as it was.
    press(Scan::minus, Qt::ShiftModifier);
    release(Scan::minus, Qt::ShiftModifier);
    const float lowered = model->headphoneLevel();
    EXPECT_LT(lowered, level);
    press(Scan::equal, Qt::ShiftModifier);
    release(Scan::equal, Qt::ShiftModifier);
    EXPECT_GT(model->headphoneLevel(), lowered);
    EXPECT_DOUBLE_EQ(model->masterVolume(), master);

    // In controller mode the DJ program cues: each key sends its deck's note, nothing local moves.
    model->setControllerMode(true);
    SentMessages sent;
    sent.attach(*model);
    press(Scan::one);
    release(Scan::one);
    press(Scan::two);
    release(Scan::two);
    // Each number key sends its deck's note pair, deck 1 on 90/80 and deck 2 on 91/81, and neither
    // cue switch changes locally.
    EXPECT_EQ(sent.list, (std::vector<std::string>{"90 54 7F", "80 54 00", "91 54 7F", "81 54 00"}));
    EXPECT_FALSE(model->headphoneCue(0));
    EXPECT_FALSE(model->headphoneCue(1));
}

TEST_F(KeysTest, FunctionKeysSetJumpAndDeleteEachDecksHotCues) {
    // F1–F4 are deck 1's hot cues 1–4, F5–F8 deck 2's; shift deletes.
    for (int k = 0; k < 8; ++k) {
        // k 0–3 are deck 0's slots 0–3 and k 4–7 are deck 1's. For example, k = 5 gives deck 1,
        // slot 1 and key F6, with the cue set at 7.0.
        const int d = k / 4, slot = k % 4;
        // Builds each scan code from evdev code 59 onward plus kScanCodeOffset; the evdev table
        // test below pairs 59–66 with F1–F8.
        const quint32 scan = static_cast<quint32>(59 + k) + KeyMap::kScanCodeOffset;
        // Each cue is set at its own position, 2.0 + k, so the test can tell which slot a key
        // filled.
        model->seek(d, 2.0 + k);
        EXPECT_TRUE(press(scan));
        press(scan, Qt::NoModifier, true); // a held key's repeats set nothing more
        release(scan);
        ASSERT_TRUE(model->deck(d).hotCues[static_cast<std::size_t>(slot)]) << k;
        EXPECT_EQ(model->deck(d).hotCues[static_cast<std::size_t>(slot)]->position, 2.0 + k) << k;
    }
    // Pressed again, a set cue previews from the stopped deck while held.
    model->seek(1, 30);
    // F6 recalls deck 2's second cue, set at 7.0 when k was 5. The deck jumps there from 30 and
    // plays only while the key is held.
    press(Scan::f6);
    EXPECT_EQ(model->deck(1).pos, 5.0 + 2.0);
    EXPECT_TRUE(model->deck(1).shared.playing.load());
    release(Scan::f6);
    EXPECT_FALSE(model->deck(1).shared.playing.load());
    // Shift F2 deletes deck 1's second cue and leaves its first.
    press(Scan::f2, Qt::ShiftModifier);
    release(Scan::f2, Qt::ShiftModifier);
    EXPECT_FALSE(model->deck(0).hotCues[1]);
    EXPECT_TRUE(model->deck(0).hotCues[0]);

    // In controller mode each key is its deck's hot cue note; shift sends the delete note.
    model->setControllerMode(true);
    SentMessages sent;
    sent.attach(*model);
    press(Scan::f1);
    release(Scan::f1);
    press(Scan::f8, Qt::ShiftModifier);
    release(Scan::f8, Qt::ShiftModifier);
    // F1 sends deck 1's hot-cue note; shift F8 sends deck 2's delete note, which is a different
    // number from its plain cue note.
    EXPECT_EQ(sent.list, (std::vector<std::string>{"90 3C 7F", "80 3C 00", "91 43 7F", "81 43 00"}));
    EXPECT_TRUE(model->deck(1).hotCues[3]) << "the local cue stays";
}

TEST_F(KeysTest, ShiftWithTheLoopKeySavesTheLoopAndBringsItBack) {
    // D is a reference, so it reflects every change the keys make to deck 0.
    const Deck& D = model->deck(0);
    model->seek(0, 10);
    // Q at position 10 sets a loop; its in and out points are kept to check the restore.
    press(Scan::q);
    release(Scan::q);
    ASSERT_TRUE(D.loopOn);
    const double in = D.loopIn, out = D.loopOut();
    // Shift Q saves the loop, and the plain Q that follows turns it off.
    press(Scan::q, Qt::ShiftModifier);
    release(Scan::q, Qt::ShiftModifier);
    ASSERT_EQ(D.savedLoops.size(), 1u);
    EXPECT_TRUE(D.loopOn) << "saving leaves the loop on";
    press(Scan::q);
    release(Scan::q);
    ASSERT_FALSE(D.loopOn);
    model->seek(0, 40);
    // From position 40, shift Q brings the saved loop back with the same in and out points and
    // moves the deck to its in point.
    press(Scan::q, Qt::ShiftModifier);
    release(Scan::q, Qt::ShiftModifier);
    EXPECT_TRUE(D.loopOn);
    EXPECT_EQ(D.loopIn, in);
    EXPECT_NEAR(D.loopOut(), out, 1e-9);
    EXPECT_EQ(D.pos, in);
}

TEST_F(KeysTest, ShiftWithTheNudgeKeysMovesTheBeatGridAndHolding) {
    // One grid step is kGridNudgeBeats beats of deck 0.
    const double step = model->deck(0).beatLength() * AppModel::kGridNudgeBeats;
    // Shift 6, with one repeat, moves deck 0's grid offset by +2 steps; shift 9 once moves deck
    // 1's by −1 step.
    press(Scan::six, Qt::ShiftModifier);
    press(Scan::six, Qt::ShiftModifier, true); // held: a step a repeat
    release(Scan::six, Qt::ShiftModifier);
    EXPECT_NEAR(model->deck(0).beatOffset, 2 * step, 1e-12);
    press(Scan::nine, Qt::ShiftModifier);
    release(Scan::nine, Qt::ShiftModifier);
    EXPECT_NEAR(model->deck(1).beatOffset, -step, 1e-12);
    EXPECT_EQ(model->heldNudge(0), 0) << "the deck itself is not nudged";
    EXPECT_EQ(model->heldNudge(1), 0);
}

TEST_F(KeysTest, KeysGoByPositionNotByTheLetterTyped) {
    model->setControllerMode(true);
    // On AZERTY the key in the A position types "q"; it still cues deck 1.
    key(QEvent::KeyPress, Scan::a, Qt::NoModifier, false, Qt::Key_Q, QStringLiteral("q"));
    EXPECT_TRUE(model->heldButtons().count(ControlID::cue(0)));
    EXPECT_FALSE(model->heldButtons().count(ControlID::loop(0)));
    key(QEvent::KeyPress, Scan::q, Qt::NoModifier, false, Qt::Key_A, QStringLiteral("a"));
    EXPECT_TRUE(model->heldButtons().count(ControlID::loop(0)));
    // A key without a scan code, or outside the map, goes on to the window.
    EXPECT_FALSE(key(QEvent::KeyPress, 0, Qt::NoModifier, false, Qt::Key_S, QStringLiteral("s")));
    EXPECT_FALSE(press(67 + KeyMap::kScanCodeOffset)); // F9
}

TEST_F(KeysTest, EvdevTableMatchesTheKeyPositions) {
    struct Case {
        std::uint32_t evdev;
        std::uint16_t key;
    };
    const Case cases[] = {
        {30, KeyMap::Key::a},         {31, KeyMap::Key::s},     {16, KeyMap::Key::q},
        {37, KeyMap::Key::k},         {38, KeyMap::Key::l},     {36, KeyMap::Key::j},
        {23, KeyMap::Key::i},         {44, KeyMap::Key::z},     {49, KeyMap::Key::n},
        {50, KeyMap::Key::m},         {13, KeyMap::Key::equal}, {12, KeyMap::Key::minus},
        {53, KeyMap::Key::slash},     {1, KeyMap::Key::escape}, {28, KeyMap::Key::returnKey},
        {14, KeyMap::Key::deleteKey}, {21, KeyMap::Key::y},     {20, KeyMap::Key::t},
        {26, KeyMap::Key::leftBracket}, {27, KeyMap::Key::rightBracket},
        {59, KeyMap::Key::f1},        {60, KeyMap::Key::f2},    {61, KeyMap::Key::f3},
        {62, KeyMap::Key::f4},        {63, KeyMap::Key::f5},    {64, KeyMap::Key::f6},
        {65, KeyMap::Key::f7},        {66, KeyMap::Key::f8}};
    for (const Case& c : cases) {
        // fromScanCode is fromEvdev shifted by kScanCodeOffset: each evdev code in the table, plus
        // the offset, gives the same key.
        EXPECT_EQ(KeyMap::fromEvdev(c.evdev), c.key) << c.evdev;
        EXPECT_EQ(KeyMap::fromScanCode(c.evdev + KeyMap::kScanCodeOffset), c.key) << c.evdev;
    }
    // Scan code 0 and evdev code 29 both map to no key.
    EXPECT_EQ(KeyMap::fromScanCode(0), std::nullopt);
    EXPECT_EQ(KeyMap::fromEvdev(29), std::nullopt); // left control
}

TEST_F(KeysTest, TeachKeysActOnlyWhileTeachRuns) {
    // Without Teach, return is not taken. Y starts Teach and pad mode, return is then taken, and a
    // second Y ends Teach.
    EXPECT_FALSE(press(Scan::returnKey)) << "return without Teach is passed on";
    press(Scan::y);
    ASSERT_NE(model->teach(), nullptr);
    EXPECT_TRUE(model->padMode()) << "Teach asks for pad mode";
    EXPECT_TRUE(press(Scan::returnKey));
    EXPECT_NE(model->teach(), nullptr) << "return keeps nothing while Teach still measures";
    press(Scan::y);
    EXPECT_EQ(model->teach(), nullptr) << "Y drops a running Teach";
}

TEST_F(KeysTest, TTogglesPadModeAndItsRepeatDoesNothing) {
    press(Scan::t);
    EXPECT_TRUE(model->padMode());
    // The repeat of T leaves pad mode on; only a fresh press turns it off.
    press(Scan::t, Qt::NoModifier, true);
    EXPECT_TRUE(model->padMode());
    press(Scan::t);
    EXPECT_FALSE(model->padMode());
}

} // namespace
} // namespace padloom::test
