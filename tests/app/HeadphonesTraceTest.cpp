// The headphones in the program: the model's operations the surface controls call, kept in the
// settings, the choice handed to the output, what the state trace prints, and the command line.
#include "app/AudioMenu.h"
#include "app/LaunchFiles.h"
#include "app/StateTrace.h"
#include "support/InMemorySettingsStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace padloom {
namespace {

using Lines = std::vector<std::string>;

// An output that only remembers where the headphones were sent.
class RecordingOutput : public AudioOutput {
public:
    // Each call returns the same MixerDSP made when the output was built, so every caller of
    // mixer() sees one shared mixer.
    std::shared_ptr<MixerDSP> mixer() const override { return mixer_; }
    std::optional<int> bufferFrames() const override { return 256; }
    // Each call is appended, so targets holds every choice handed to the output in order,
    // including any sent while the model is being created.
    void setHeadphoneTarget(const std::string& target) override { targets.push_back(target); }
    // Reports the last target sent, or "none" when nothing has been sent yet.
    std::string headphoneTargetPlaying() const override { return targets.empty() ? "none" : targets.back(); }
    std::vector<std::string> targets;

private:
    std::shared_ptr<MixerDSP> mixer_ = std::make_shared<MixerDSP>(48000);
};

// Moves a fresh RecordingOutput into the services and leaves a raw pointer to it in output, so the
// test can still read its targets once the model holds it. The settings store is only borrowed, so
// one store can feed a second model and stand for the next start.
std::shared_ptr<AppModel> modelWith(InMemorySettingsStore& settings, RecordingOutput*& output) {
    AppModel::Services services;
    auto audio = std::make_unique<RecordingOutput>();
    output = audio.get();
    services.audio = std::move(audio);
    services.settings = &settings;
    return AppModel::create(true, std::move(services));
}

TEST(HeadphonesTraceTest, CueBlendAndLevelReachTheMixerAndTheSettings) {
    InMemorySettingsStore settings;
    RecordingOutput* output = nullptr;
    {
        auto model = modelWith(settings, output);
        // The model hands the output a target while it is being created, so even with empty
        // settings the history already has one entry.
        EXPECT_EQ(output->targets, Lines{"none"}) << "nothing chosen yet: no headphones, as before";
        model->setHeadphoneCue(1, true);
        EXPECT_TRUE(model->mixer().deck(1).headphoneCue.load());
        EXPECT_FALSE(model->mixer().deck(0).headphoneCue.load());
        model->setHeadphoneMix(0.25f);
        model->setHeadphoneLevel(1.7f);
        EXPECT_FLOAT_EQ(model->mixer().master().headphoneMix.load(), 0.25f);
        EXPECT_FLOAT_EQ(model->mixer().master().headphoneLevel.load(), 1.0f) << "clamped";
        // The second argument decides whether the choice is kept: "padloom-phones" goes into the
        // settings, while "split" goes to the output for this run only, as the second model below
        // shows.
        model->setHeadphoneTarget("padloom-phones", true);
        model->setHeadphoneTarget("split", false);
        EXPECT_EQ(output->targets, (Lines{"none", "padloom-phones", "split"}));
    }
    // The next start: blend, level and the stored choice (not the one-run choice) come back;
    // the cue switches start off, as a mixer's do.
    auto model = modelWith(settings, output);
    // The first model ended with its block; this one reads the same store, and output now points
    // at its new RecordingOutput. Only blend, level and the stored target come back, so that
    // output's history starts with the stored choice.
    EXPECT_FLOAT_EQ(model->headphoneMix(), 0.25f);
    EXPECT_FLOAT_EQ(model->headphoneLevel(), 1.0f);
    EXPECT_EQ(output->targets, Lines{"padloom-phones"});
    EXPECT_FALSE(model->headphoneCue(1));
}

TEST(HeadphonesTraceTest, UnreadableStoredValuesGiveTheDefaults) {
    InMemorySettingsStore settings;
    // Neither stored text gives a usable number, so the model falls back to a blend of 0 and a
    // level of 1.
    settings.setValue(AppModel::kHeadphoneMixKey, "loud");
    settings.setValue(AppModel::kHeadphoneLevelKey, "nan");
    RecordingOutput* output = nullptr;
    auto model = modelWith(settings, output);
    EXPECT_FLOAT_EQ(model->headphoneMix(), 0.0f) << "cue only at start";
    EXPECT_FLOAT_EQ(model->headphoneLevel(), 1.0f);
}

TEST(HeadphonesTraceTest, PrintsEachCueSwitchAndEachChangeOfOutput) {
    struct Case {
        std::array<bool, 2> before, after;
        std::string targetBefore, targetAfter;
        Lines lines;
    };
    // changes prints one line for each deck whose cue switch flipped, in deck order and numbered
    // from 1. It then prints one line naming the new target if the target changed. The last case
    // has nothing different and prints nothing.
    const Case cases[] = {
        {{false, false}, {true, false}, "none", "none", {"deck 1 headphones on"}},
        {{true, false}, {true, true}, "none", "none", {"deck 2 headphones on"}},
        {{true, true}, {false, false}, "none", "none", {"deck 1 headphones off", "deck 2 headphones off"}},
        {{false, false}, {false, false}, "none", "split", {"headphones split"}},
        {{false, false}, {false, false}, "split", "padloom-phones", {"headphones padloom-phones"}},
        {{false, true}, {false, true}, "padloom-phones", "none", {"headphones none"}},
        {{false, true}, {false, true}, "none", "none", {}},
    };
    for (const Case& c : cases) {
        StateTrace::Look before, after;
        before.headphones = c.before;
        after.headphones = c.after;
        before.headphoneTarget = c.targetBefore;
        after.headphoneTarget = c.targetAfter;
        EXPECT_EQ(StateTrace::changes(before, after), c.lines);
    }
    InMemorySettingsStore settings;
    RecordingOutput* output = nullptr;
    auto model = modelWith(settings, output);
    model->setHeadphoneCue(0, true);
    model->setHeadphoneTarget("split", false);
    // look reads the live model, so the cue set on deck index 0 and the one-run target show up
    // just as stored values would.
    const auto look = StateTrace::look(*model);
    EXPECT_EQ(look.headphones, (std::array<bool, 2>{true, false}));
    EXPECT_EQ(look.headphoneTarget, "split");
}

TEST(HeadphonesTraceTest, CommandLineTakesTheTargetAndNoTrackFromIt) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> headphones;
        std::vector<std::string> files;
    } cases[] = {
        {{"--headphones", "split", "a.flac"}, "split", {"/music/a.flac"}},
        {{"a.flac", "--headphones=alsa_output.usb-x.analog-stereo"}, "alsa_output.usb-x.analog-stereo", {"/music/a.flac"}},
        {{"--headphones", "system:playback_3"}, "system:playback_3", {}},
        {{"--headphones"}, std::nullopt, {}},
        {{"--", "--headphones", "none"}, std::nullopt, {"/music/--headphones", "/music/none"}},
        {{"a.flac"}, std::nullopt, {"/music/a.flac"}},
    };
    // Each case is parsed against "/music" as the base folder. --headphones takes the next
    // argument or the text after "=", and a bare --headphones at the end sets nothing. After "--"
    // both words become track files in that folder.
    for (const auto& c : cases) {
        const auto r = LaunchFiles::parse(c.args, "/music");
        EXPECT_EQ(r.headphones, c.headphones) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.files, c.files) << ::testing::PrintToString(c.args);
    }
}

TEST(HeadphonesTraceTest, TheAudioMenuSaysWhereTheHeadphonesPlayOrWhyNot) {
    using Kind = HeadphoneTarget::Kind;
    // A default HeadphoneTarget is the "none" case; split carries no name, and output names its
    // device.
    const HeadphoneTarget none, split{Kind::split, {}}, phones{Kind::output, "padloom-phones"};
    // When the first two arguments agree, the line says where the sound goes. When they differ, an
    // empty third argument gives the waiting line, and a non-empty one is shown after "Headphones:
    // " instead.
    EXPECT_EQ(AudioMenu::statusLine(none, none, ""), "Headphones play nowhere");
    EXPECT_EQ(AudioMenu::statusLine(split, split, ""), "Headphones play on the right channel");
    EXPECT_EQ(AudioMenu::statusLine(phones, phones, ""), "Headphones play on padloom-phones");
    EXPECT_EQ(AudioMenu::statusLine(phones, none, ""), "Headphones: waiting for the output");
    EXPECT_EQ(AudioMenu::statusLine(phones, none, "\u201cpadloom-phones\u201d went away"),
              "Headphones: \u201cpadloom-phones\u201d went away");
}

} // namespace
} // namespace padloom
