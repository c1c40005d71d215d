// Keys of the number row and the punctuation: tempo, nudge, crossfader and EQ kills.
#include "AppFixture.h"

#include "app/KeyMap.h"
#include "render/Renderer.h"

#include <algorithm>

namespace padloom::test {
namespace {

// Native scan codes (evdev + 8) of the keys below.
namespace Row {
inline constexpr quint32 three = 12, four = 13, five = 14, six = 15, seven = 16, eight = 17,
                         nine = 18, zero = 19;
inline constexpr quint32 grave = 49, backslash = 51, semicolon = 47, quote = 48, comma = 59,
                         period = 60;
} // namespace Row

using MixerKeysTest = AppWindowTest;

TEST_F(MixerKeysTest, EachKeyMovesItsOwnControl) {
    struct Case {
        const char* name;
        quint32 scan;
        Qt::KeyboardModifiers mods;
        ControlID control;
        double expected; // raw position after one press from the default
    };
    const double fine = InputView::kTempoFineStep, coarse = InputView::kTempoCoarseStep;
    const double detentEdge = AppModel::kDetentWidth;
    const Case cases[] = {
        {"3: deck 1 slower", Row::three, Qt::NoModifier, ControlID::tempo(0), 0.5 - detentEdge},
        {"4: deck 1 faster", Row::four, Qt::NoModifier, ControlID::tempo(0), 0.5 + detentEdge},
        {"shift 4: coarse", Row::four, Qt::ShiftModifier, ControlID::tempo(0), 0.5 + coarse},
        {"7: deck 2 slower", Row::seven, Qt::NoModifier, ControlID::tempo(1), 0.5 - detentEdge},
        {"shift 8: coarse", Row::eight, Qt::ShiftModifier, ControlID::tempo(1), 0.5 + coarse},
        {"`: towards deck 1", Row::grave, Qt::NoModifier, ControlID::crossfader(),
         0.5 - InputView::kCrossfaderStep},
        {"\\: towards deck 2", Row::backslash, Qt::NoModifier, ControlID::crossfader(),
         0.5 + InputView::kCrossfaderStep},
        {"shift `: cut to deck 1", Row::grave, Qt::ShiftModifier, ControlID::crossfader(), 0},
        {"shift \\: cut to deck 2", Row::backslash, Qt::ShiftModifier, ControlID::crossfader(), 1},
        {";: deck 1 highs", Row::semicolon, Qt::NoModifier, ControlID::eqHigh(0), 0},
        {"': deck 2 highs", Row::quote, Qt::NoModifier, ControlID::eqHigh(1), 0},
        {",: deck 1 lows", Row::comma, Qt::NoModifier, ControlID::eqLow(0), 0},
        {".: deck 2 lows", Row::period, Qt::NoModifier, ControlID::eqLow(1), 0},
        {"shift ,: deck 1 mids", Row::comma, Qt::ShiftModifier, ControlID::eqMid(0), 0},
        {"shift .: deck 2 mids", Row::period, Qt::ShiftModifier, ControlID::eqMid(1), 0},
    };
    ASSERT_GT(fine, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ControlID id : AppModel::continuousControls)
            model->setRaw(id, AppModel::defaultValue(id));
        EXPECT_TRUE(press(c.scan, c.mods));
        release(c.scan, c.mods);
        EXPECT_DOUBLE_EQ(model->rawValue(c.control), c.expected);
        for (const ControlID id : AppModel::continuousControls) {
            if (!(id == c.control)) {
                EXPECT_EQ(model->rawValue(id), AppModel::defaultValue(id)) << id.text();
            }
        }
    }
}

TEST_F(MixerKeysTest, TempoStepsRampWithRepeatsAndStepOverTheDetent) {
    const ControlID tempo = ControlID::tempo(0);
    const double fine = InputView::kTempoFineStep;
    press(Row::four);
    const double edge = 0.5 + AppModel::kDetentWidth;
    ASSERT_DOUBLE_EQ(model->rawValue(tempo), edge);
    EXPECT_GT(model->deck(0).tempo, 1.0) << "the first step already plays faster";
    // A held key repeats, and every repeat is a step.
    for (int i = 0; i < 4; ++i)
        press(Row::four, Qt::NoModifier, true);
    EXPECT_NEAR(model->rawValue(tempo), edge + 4 * fine, 1e-12);
    release(Row::four);
    // Back down: the last step before the centre lands on it, not inside the detent.
    for (int i = 0; i < 5; ++i)
        press(Row::three, Qt::NoModifier, i > 0);
    EXPECT_DOUBLE_EQ(model->rawValue(tempo), 0.5);
    EXPECT_DOUBLE_EQ(model->deck(0).tempo, 1.0);
    // The coarse step stops at the end of the slider.
    for (int i = 0; i < 30; ++i)
        press(Row::three, Qt::ShiftModifier, i > 0);
    EXPECT_DOUBLE_EQ(model->rawValue(tempo), 0.0);
    EXPECT_NEAR(model->deck(0).tempo, 1 - model->deck(0).tempoRange, 1e-12);
}

TEST_F(MixerKeysTest, CrossfaderRampsWithRepeatsAndStopsAtItsEnds) {
    for (int i = 0; i < 30; ++i)
        press(Row::backslash, Qt::NoModifier, i > 0);
    EXPECT_DOUBLE_EQ(model->rawValue(ControlID::crossfader()), 1.0);
    EXPECT_FLOAT_EQ(model->mixer().master().crossfader.load(), 1.0f) << "the mixer hears it";
    press(Row::grave);
    EXPECT_NEAR(model->rawValue(ControlID::crossfader()), 1 - InputView::kCrossfaderStep, 1e-12);
}

TEST_F(MixerKeysTest, AKillTakesTheKnobDownAndBringsItBack) {
    const ControlID low = ControlID::eqLow(0);
    model->setRaw(low, 0.7);
    press(Row::comma);
    EXPECT_EQ(model->rawValue(low), 0.0);
    EXPECT_TRUE(model->killed(low));
    EXPECT_EQ(model->deck(0).shared.eqLow.load(), 0.0f) << "the mixer hears the kill";
    press(Row::comma, Qt::NoModifier, true);
    EXPECT_EQ(model->rawValue(low), 0.0) << "a repeat is not a second press";
    release(Row::comma);
    press(Row::comma);
    EXPECT_DOUBLE_EQ(model->rawValue(low), 0.7) << "the second press brings the knob back";
    EXPECT_FALSE(model->killed(low));

    // A knob turned by hand after its kill is killed again from where the hand left it.
    press(Row::comma);
    model->setRaw(low, 0.3);
    EXPECT_FALSE(model->killed(low));
    press(Row::comma);
    EXPECT_EQ(model->rawValue(low), 0.0);
    press(Row::comma);
    EXPECT_DOUBLE_EQ(model->rawValue(low), 0.3);
}

TEST_F(MixerKeysTest, KillsAndTempoStepsGoOutAsMidiInControllerMode) {
    model->setControllerMode(true);
    SentMessages sent;
    sent.attach(*model);
    press(Row::quote);
    press(Row::eight, Qt::ShiftModifier);
    press(Row::grave, Qt::ShiftModifier);
    ASSERT_EQ(sent.list.size(), 3u) << "one control change per key";
    EXPECT_EQ(model->rawValue(ControlID::eqHigh(1)), 0.0);
    EXPECT_EQ(model->rawValue(ControlID::crossfader()), 0.0);
    EXPECT_EQ(sent.list[0].substr(0, 3), "B1 ") << "deck 2's channel";
    EXPECT_EQ(sent.list[0].substr(6), "00") << "the knob all the way down";
    EXPECT_EQ(sent.list[2].substr(6), "00") << "the crossfader all the way to deck 1";
}

TEST_F(MixerKeysTest, ANudgeBendsTheDeckOnlyWhileItsKeyIsHeld) {
    root->setRunning(false);
    model->deck(1).playing = true;
    double t = 100;
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i)
            model->frame({kWidth, kHeight}, t += 1.0 / 60);
    };
    press(Row::zero);
    press(Row::zero, Qt::NoModifier, true);
    frames(30);
    EXPECT_NEAR(model->deck(1).shared.bend.load(), AppModel::kKeyNudgeBend, 1e-3);
    EXPECT_EQ(model->deck(0).shared.bend.load(), 0.0) << "the other deck is untouched";
    // Releasing the key of the other direction does not let go.
    release(Row::nine);
    frames(10);
    EXPECT_TRUE(model->deck(1).bending);
    release(Row::zero);
    frames(60);
    EXPECT_FALSE(model->deck(1).bending);
    EXPECT_EQ(model->deck(1).shared.bend.load(), 0.0);

    press(Row::five);
    frames(30);
    EXPECT_NEAR(model->deck(0).shared.bend.load(), -AppModel::kKeyNudgeBend, 1e-3);
    // The release of a key pressed while the window had the keyboard may never come.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&view(), &out);
    frames(60);
    EXPECT_FALSE(model->deck(0).bending);
}

TEST_F(MixerKeysTest, AHeldNudgeTurnsTheJogInControllerMode) {
    root->setRunning(false);
    model->setControllerMode(true);
    SentMessages sent;
    sent.attach(*model);
    double t = 100;
    press(Row::six);
    for (int i = 0; i < 30; ++i)
        model->frame({kWidth, kHeight}, t += 1.0 / 60);
    release(Row::six);
    ASSERT_FALSE(sent.list.empty());
    for (const std::string& message : sent.list)
        EXPECT_EQ(message.substr(0, 6), "B0 21 ") << "deck 1's bend jog";
    EXPECT_GT(std::stoi(sent.list.front().substr(6), nullptr, 16), 64) << "forwards";
    const std::size_t count = sent.list.size();
    for (int i = 0; i < 30; ++i)
        model->frame({kWidth, kHeight}, t += 1.0 / 60);
    EXPECT_EQ(sent.list.size(), count) << "nothing more once the key is up";
}

TEST_F(MixerKeysTest, TheKeySheetListsEveryNewKey) {
    const auto rows = Renderer::keyRows("Ctrl+Alt+T");
    const auto has = [&](const std::string& keys) {
        return std::any_of(rows.begin(), rows.end(),
                           [&](const auto& r) { return r.first == keys; });
    };
    for (const char* keys : {"3 4 · 7 8", "5 6 · 9 0", "` · \\", "; · '", ", · .", "1 · 2", "shift 1 · 2",
                             "shift − · ="})
        EXPECT_TRUE(has(keys)) << keys;
    // No key of the sheet is listed twice.
    std::vector<std::string> seen;
    for (const auto& row : rows) {
        std::string k = row.first;
        std::erase(k, ' ');
        seen.push_back(k);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

} // namespace
} // namespace padloom::test
