#include "core/AppModel.h"
#include "core/ControllerMap.h"
#include "support/ModelFixtures.h"

#include <gtest/gtest.h>

namespace padloom {
namespace {

using test::makeTrack;
using Messages = std::vector<std::string>;

class ControllerModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        model = AppModel::create();
        model->install(0, makeTrack(20));
        model->install(1, makeTrack(20));
        sent.attach(*model);
    }
    Messages take() {
        auto out = sent.list;
        sent.list.clear();
        return out;
    }
    std::shared_ptr<AppModel> model;
    test::SentMessages sent;
};

TEST_F(ControllerModeTest, SwitchingOnStopsTheDecksSilencesAndSendsEveryControl) {
    model->togglePlay(0);
    model->cueDown(1); // preview at the cue point
    model->setRaw(ControlID::eqHigh(0), 0.25);
    model->setRaw(ControlID::crossfader(), 0.51);
    std::vector<bool> told;
    model->onControllerModeChange = [&](bool on) { told.push_back(on); };
    model->setControllerMode(true);
    EXPECT_FALSE(model->deck(0).playing);
    EXPECT_FALSE(model->deck(1).cuePreview);
    EXPECT_FALSE(model->deck(0).shared.playing.load());
    EXPECT_FALSE(model->deck(1).shared.playing.load());
    EXPECT_EQ(model->mixer().master().gain.load(), 0.0f);
    EXPECT_EQ(take(), (Messages{"B0 15 40", "B0 10 20", "B0 11 40", "B0 12 40", "B0 13 40",
                                "B0 14 7F", "B1 15 40", "B1 10 40", "B1 11 40", "B1 12 40",
                                "B1 13 40", "B1 14 7F", "B2 08 41"}));
    model->setControllerMode(true);
    EXPECT_TRUE(take().empty());
    model->setControllerMode(false);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(model->mixer().master().gain.load(), 0.85f);
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(ControllerModeTest, EveryRowOfTheMessageTableHasItsBytes) {
    model->setControllerMode(true);
    take();
    struct Case {
        std::function<void()> act;
        Messages bytes;
    };
    const Case cases[] = {
        {[&] { model->buttonDown(ControlID::play(1)); }, {"91 0B 7F"}},
        {[&] { model->buttonUp(ControlID::play(1)); }, {"81 0B 00"}},
        {[&] { model->buttonDown(ControlID::cue(0)); }, {"90 0C 7F"}},
        {[&] { model->buttonUp(ControlID::cue(0)); }, {"80 0C 00"}},
        {[&] { model->buttonDown(ControlID::sync(0)); }, {"90 58 7F"}},
        {[&] { model->buttonUp(ControlID::sync(0)); }, {"80 58 00"}},
        {[&] { model->buttonDown(ControlID::loop(1)); }, {"91 14 7F"}},
        {[&] { model->buttonUp(ControlID::loop(1)); }, {"81 14 00"}},
        {[&] { model->extra(Extra::halveLoop, 0, 4); }, {"90 12 7F", "80 12 00"}},
        {[&] { model->extra(Extra::doubleLoop, 0, 4); }, {"90 13 7F", "80 13 00"}},
        {[&] { model->extra(Extra::jumpBack, 1, 4); }, {"91 10 7F", "81 10 00"}},
        {[&] { model->extra(Extra::jumpForward, 1, 4); }, {"91 11 7F", "81 11 00"}},
        {[&] { model->extra(Extra::loadTrack, 1, 4); }, {"91 46 7F", "81 46 00"}},
        {[&] { model->extra(Extra::keylock, 0, 0); }, {"90 1A 7F", "80 1A 00"}},
        {[&] { model->scratchBegin(1); }, {"91 36 7F"}},
        {[&] { model->scratchMove(1, 1.8 / 800 * 2, 0.01); }, {"B1 22 42"}},
        {[&] { model->scratchEnd(1); }, {"81 36 00"}},
        {[&] { model->bend(0, -2 * std::numbers::pi / 800 * 3, 0.01); }, {"B0 21 3D"}},
        {[&] { model->setRaw(ControlID::eqHigh(0), 1.0); }, {"B0 10 7F"}},
        {[&] { model->setRaw(ControlID::eqMid(1), 0.0); }, {"B1 11 00"}},
        {[&] { model->setRaw(ControlID::eqLow(0), 0.25); }, {"B0 12 20"}},
        {[&] { model->setRaw(ControlID::filter(0), 0.51); }, {"B0 13 40"}},
        {[&] { model->setRaw(ControlID::fader(1), 0.5); }, {"B1 14 40"}},
        {[&] { model->setRaw(ControlID::tempo(1), 0.75); }, {"B1 15 5F"}},
        {[&] { model->setRaw(ControlID::crossfader(), 0.51); }, {"B2 08 41"}},
        {[&] { model->setRaw(ControlID::crossfader(), 0.51); }, {"B2 08 41"}}, // unchanged: still sent
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cases[i].act();
        EXPECT_EQ(take(), cases[i].bytes) << "row " << i;
    }
    EXPECT_FALSE(model->deck(0).playing); // nothing acted locally
    EXPECT_FALSE(model->deck(0).keylock);
    EXPECT_EQ(model->deck(0).loopBeats, 4);
}

TEST_F(ControllerModeTest, ReleasingAButtonThatIsNotHeldSendsNothing) {
    model->setControllerMode(true);
    model->buttonDown(ControlID::cue(0));
    model->setControllerMode(false);
    model->setControllerMode(true);
    take();
    model->buttonUp(ControlID::cue(0)); // the held set was emptied by the switch
    model->buttonUp(ControlID::play(0));
    model->buttonDown(ControlID::jog(0));
    EXPECT_TRUE(take().empty());
    model->buttonDown(ControlID::play(0));
    model->buttonDown(ControlID::play(0)); // again while held: sent again
    model->buttonUp(ControlID::play(0));
    model->buttonUp(ControlID::play(0));
    EXPECT_EQ(take(), (Messages{"90 0B 7F", "90 0B 7F", "80 0B 00"}));
}


TEST(MIDIOutTest, PositionRoundsHalvesAwayFromZeroAndSplitsFineValues) {
    struct Case {
        int channel;
        std::uint8_t number;
        double value;
        bool fine;
        Messages bytes;
    };
    const Case cases[] = {
        {0, 20, 0.5, false, {"B0 14 40"}},
        {1, 20, 0.5, true, {"B1 14 40", "B1 34 00"}},
        {0, 20, -1, false, {"B0 14 00"}},
        {0, 20, 7, false, {"B0 14 7F"}},
        {2, 8, 2, true, {"B2 08 7F", "B2 28 7F"}},
        {17, 8, 0, false, {"B1 08 00"}},
    };
    for (const auto& c : cases) {
        MIDIOut out;
        Messages got;
        out.onSend = [&](const std::array<std::uint8_t, 3>& m) {
            char t[16];
            std::snprintf(t, sizeof t, "%02X %02X %02X", m[0], m[1], m[2]);
            got.emplace_back(t);
        };
        out.position(c.channel, c.number, c.value, c.fine);
        EXPECT_EQ(got, c.bytes);
        EXPECT_FALSE(out.isOpen());
    }
}

class RecordingSink : public MidiSink {
public:
    explicit RecordingSink(Messages& into, bool accepts = true) : into_(into), accepts_(accepts) {}
    bool send(std::uint8_t s, std::uint8_t a, std::uint8_t b) override {
        char t[16];
        std::snprintf(t, sizeof t, "%02X %02X %02X", s, a, b);
        into_.emplace_back(t);
        return accepts_;
    }

private:
    Messages& into_;
    bool accepts_;
};

TEST(MidiLightTest, LightsOnlyForMessagesThatLeft) {
    struct Case {
        const char* port;
        bool open, accepts;
        double lit; // lastMIDITime after switching on at time 500
    };
    const Case cases[] = {
        {"a port that takes them", true, true, 500},
        {"a port that refuses them", true, false, 0},
        {"no port", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        Messages portSaw;
        AppModel::Services services;
        if (c.open) services.midiPort = std::make_unique<RecordingSink>(portSaw, c.accepts);
        auto model = AppModel::create(true, std::move(services));
        model->frame({1440, 900}, 500);
        model->setControllerMode(true);
        EXPECT_EQ(model->lastMIDITime, c.lit);
        EXPECT_EQ(portSaw.size(), c.open ? 13u : 0u) << "every control was offered to the port";
    }
}

TEST(MidiLightTest, ControllerModeWithoutAPortSaysSoInTheFooter) {
    AppModel::Services services;
    services.midiMissing = "no ALSA sequencer, no JACK server";
    auto model = AppModel::create(true, std::move(services));
    EXPECT_EQ(model->footerStatus(), "") << "nothing to say outside controller mode";
    model->setControllerMode(true);
    EXPECT_EQ(model->footerStatus(), "No MIDI port (no ALSA sequencer, no JACK server)");

    Messages portSaw;
    AppModel::Services withPort;
    withPort.midiPort = std::make_unique<RecordingSink>(portSaw);
    auto connected = AppModel::create(true, std::move(withPort));
    connected->setControllerMode(true);
    EXPECT_EQ(connected->footerStatus(), "");
}

TEST(MIDIOutTest, HookRunsBeforeThePortAndOnlyModelsWithAudioOpenOne) {
    Messages order;
    MIDIOut out(std::make_unique<RecordingSink>(order));
    out.onSend = [&](const std::array<std::uint8_t, 3>&) { order.push_back("hook"); };
    out.send(0x90, 11, 127);
    EXPECT_EQ(order, (Messages{"hook", "90 0B 7F"}));
    EXPECT_TRUE(out.isOpen());

    Messages portSaw;
    AppModel::Services without;
    without.midiPort = std::make_unique<RecordingSink>(portSaw);
    auto silent = AppModel::create(false, std::move(without));
    EXPECT_FALSE(silent->midi().isOpen());
    AppModel::Services with;
    with.midiPort = std::make_unique<RecordingSink>(portSaw);
    auto model = AppModel::create(true, std::move(with));
    ASSERT_TRUE(model->midi().isOpen());
    model->setControllerMode(true);
    EXPECT_EQ(portSaw.size(), 13u);
}

TEST_F(ControllerModeTest, TheTempoReadOutShowsTheSliderTravelAndIsRedrawnWhenItMoves) {
    model->setControllerMode(true);
    model->setRaw(ControlID::tempo(0), 0.6);
    model->frame({1440, 900}, 10); // long after the MIDI light of that message went out
    model->setRaw(ControlID::tempo(0), 0.75); // the deck's own tempo stays; MIDI carries it
    model->frame({1440, 900}, 20);
    EXPECT_DOUBLE_EQ(model->controllerTempoPercent(0), 50.0);
    model->setRaw(ControlID::tempo(0), 0.51); // inside the centre detent
    EXPECT_DOUBLE_EQ(model->controllerTempoPercent(0), 0.0);
}

} // namespace
} // namespace padloom
