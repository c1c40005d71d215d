// Key to sound as a DJ meets it: the real program in a window on a private X server, a key
// sent through XTest (xdotool) to that window, and the first sample above -40 dBFS timed where
// the program's sound leaves it: its own output ports on JACK (a recording client connected to
// them), the sink's monitor on PipeWire and PulseAudio. Deck 1 holds a steady tone. On JACK
// the same key is timed in the headphones too: deck 1 cued, its cue ports recorded in the same
// cycles as the master's.
#include "app_xvfb/AppProcess.h"
#include "output_servers/SoundServer.h"
#include "input_xvfb/XvfbServer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>

namespace padloom::test {

void PrintTo(const SoundServer& s, std::ostream* os) { *os << s.name; }

namespace {

constexpr double kRate = 48000;
constexpr float kHeard = 0.01f; // -40 dBFS
constexpr int kPresses = 5;

std::optional<std::size_t> firstAbove(const std::vector<float>& x, float level, std::size_t from) {
    for (std::size_t i = from; i < x.size(); ++i)
        if (std::abs(x[i]) > level) return i;
    return std::nullopt;
}

// True when the last `frames` recorded are all below -40 dBFS.
bool quietFor(const std::vector<float>& x, std::size_t frames) {
    if (x.size() < frames) return false;
    return std::all_of(x.end() - static_cast<std::ptrdiff_t>(frames), x.end(),
                       [](float v) { return std::abs(v) <= kHeard; });
}

// The dropouts the program reported, from the last of its dropout lines ("... N since the
// start"); 0 when it said none. It says them at most every few seconds, so in a short run
// this is a floor: not zero means at least one.
unsigned long dropoutsSaid(const std::string& errorFile) {
    std::ifstream in(errorFile);
    const std::string prefix = AudioEngine::kDropoutPrefix;
    unsigned long total = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const auto comma = line.rfind(", ");
        if (comma != std::string::npos) total = std::stoul(line.substr(comma + 2));
    }
    return total;
}

template <class F> bool waitFor(double seconds, F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class WindowKeyToSoundTest : public testing::TestWithParam<SoundServer> {
protected:
    void SetUp() override {
        enter(GetParam());
        ASSERT_FALSE(x11.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(home.isValid());
    }
    std::string x(const std::string& args) const {
        return shellOutput("DISPLAY=" + x11.display() + " xdotool " + args + " 2>/dev/null");
    }
    XvfbServer x11{"1920x1200x24"};
    QTemporaryDir home;
};

TEST_P(WindowKeyToSoundTest, KeyToSound) {
    const SoundServer& server = GetParam();
    const std::string dir = home.path().toStdString();
    const std::string tone = dir + "/tone.wav";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 "
                           "-af volume=0.5 -ac 2 '" + tone + "'").c_str()),
              0);
    // Its standard error is kept: a dropout during the run (which on PulseAudio also deepens
    // the buffer) is printed beside the figure it may have lengthened.
    const std::string errors = dir + "/stderr.txt";
    std::vector<std::string> env{"PADLOOM_AUDIO_API=" + std::string(server.name == "jack" ? "jack" : server.name),
                                 "PADLOOM_MIDI_API=jack", "XDG_CONFIG_HOME=" + dir + "/config",
                                 "XDG_STATE_HOME=" + dir + "/state"};
    for (std::string& setting : privateLibraryEnvironment(dir)) env.push_back(std::move(setting));
    AppProcess app(x11.display(), env, {tone}, errors);
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    const std::string all = x("search --sync --name '^Padloom$'");
    const std::string window = all.substr(0, all.find('\n'));
    ASSERT_FALSE(window.empty());
    x("windowfocus --sync " + window);

    // Where the program's sound is recorded: its own ports on JACK, once it has them.
    std::unique_ptr<JackRecorder> jack;
    std::unique_ptr<PulseMonitorRecorder> pulse;
    if (server.name == "jack") {
        jack = std::make_unique<JackRecorder>("padloom-key-recorder", static_cast<std::size_t>(kRate * 60));
        ASSERT_TRUE(jack->ok());
        ASSERT_TRUE(waitFor(30, [&] { return jack->connectFrom("^Padloom Audio:"); }));
        jack->startRecording();
    } else {
        pulse = std::make_unique<PulseMonitorRecorder>("padloom-null.monitor", static_cast<unsigned>(kRate),
                                                       static_cast<std::size_t>(kRate * 60));
        ASSERT_TRUE(pulse->ok());
        pulse->startRecording();
    }
    const auto recorded = [&] { return jack ? jack->recorded(0) : pulse->recorded(0); };
    const auto timeOf = [&](std::size_t frame) { return jack ? jack->timeOfFrame(frame) : pulse->timeOfFrame(frame); };

    std::vector<double> waits;
    for (int press = 0; press < kPresses; ++press) {
        SCOPED_TRACE("press " + std::to_string(press + 1));
        // From silence: a tenth of a second of it recorded.
        ASSERT_TRUE(waitFor(10, [&] { return quietFor(recorded(), static_cast<std::size_t>(kRate / 10)); }));
        const std::size_t quietUpTo = recorded().size();
        const double pressedAt = AudioEngine::monotonicNow();
        x("key s");
        std::optional<std::size_t> loud;
        ASSERT_TRUE(waitFor(5, [&] { return (loud = firstAbove(recorded(), kHeard, quietUpTo)).has_value(); }))
            << app.transcript();
        waits.push_back(timeOf(*loud) - pressedAt);
        ASSERT_TRUE(app.waitForLine("deck 1 playing", 5)) << app.transcript();
        x("key s");
        ASSERT_TRUE(app.waitForLine("deck 1 paused", 5)) << app.transcript();
    }
    std::sort(waits.begin(), waits.end());
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
    std::printf("Key to sound on %s: %.1f ms median of %d XTest keys to the window (%.1f to %.1f), first sample "
                "above -40 dBFS at %s; the program reported %lu dropouts\n",
                server.name.c_str(), 1000 * waits[kPresses / 2], kPresses, 1000 * waits.front(), 1000 * waits.back(),
                server.name == "jack" ? "its output ports" : "the sink's monitor", dropoutsSaid(errors));
    RecordProperty("key_to_sound_ms", std::to_string(1000 * waits[kPresses / 2]));
    // A DJ hears a late start at a few tens of milliseconds: a guard far above that, not a
    // measure (the figure printed is).
    EXPECT_LT(waits[kPresses / 2], 0.25) << server.name;
}

// The master and the headphones from one key, on JACK: the master's ports and the cue ports
// each recorded by a client of their own, deck 1 cued with its key and the blend at cue (the
// default), so the headphones hold deck 1 before its fader.
using WindowHeadphonesKeyToSoundTest = WindowKeyToSoundTest;

TEST_P(WindowHeadphonesKeyToSoundTest, KeyToSoundInTheHeadphonesAndTheMaster) {
    const std::string dir = home.path().toStdString();
    const std::string tone = dir + "/tone.wav";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 "
                           "-af volume=0.5 -ac 2 '" + tone + "'").c_str()),
              0);
    // The headphones' recorder is there before the program, which connects its cue ports to
    // it as to any pair of input ports named with --headphones.
    JackRecorder phones("padloom-cue-recorder", static_cast<std::size_t>(kRate * 60));
    ASSERT_TRUE(phones.ok());
    JackRecorder master("padloom-master-recorder", static_cast<std::size_t>(kRate * 60));
    ASSERT_TRUE(master.ok());
    const std::string errors = dir + "/stderr.txt";
    AppProcess app(x11.display(),
                   {"PADLOOM_AUDIO_API=jack", "PADLOOM_MIDI_API=jack", "XDG_CONFIG_HOME=" + dir + "/config",
                    "XDG_STATE_HOME=" + dir + "/state", "XDG_DATA_HOME=" + dir + "/data"},
                   {"--headphones", "padloom-cue-recorder:in_l", tone}, errors);
    ASSERT_TRUE(app.waitForLine("deck 1 loaded", kStartGuardSeconds)) << app.transcript();
    const std::string all = x("search --sync --name '^Padloom$'");
    const std::string window = all.substr(0, all.find('\n'));
    ASSERT_FALSE(window.empty());
    x("windowfocus --sync " + window);
    ASSERT_TRUE(waitFor(30, [&] { return master.connectFrom("^Padloom Audio:out_"); }));
    x("key 1");
    ASSERT_TRUE(app.waitForLine("deck 1 headphones on", 5)) << app.transcript();
    master.startRecording();
    phones.startRecording();

    // Per press, the headphones' first loud frame less the master's, on the server's own frame
    // count: the two recorders wake at slightly different times, the frame count is shared.
    std::vector<double> masterWaits, phonesWaits, lead;
    for (int press = 0; press < kPresses; ++press) {
        SCOPED_TRACE("press " + std::to_string(press + 1));
        const std::size_t quietFrames = static_cast<std::size_t>(kRate / 10);
        ASSERT_TRUE(waitFor(10, [&] {
            return quietFor(master.recorded(0), quietFrames) && quietFor(phones.recorded(0), quietFrames);
        })) << "the cue ports are fed: " << phones.recorded(0).size() << " frames";
        const std::size_t masterFrom = master.recorded(0).size(), phonesFrom = phones.recorded(0).size();
        const double pressedAt = AudioEngine::monotonicNow();
        x("key s");
        std::optional<std::size_t> loudMaster, loudPhones;
        ASSERT_TRUE(waitFor(5, [&] {
            if (!loudMaster) loudMaster = firstAbove(master.recorded(0), kHeard, masterFrom);
            if (!loudPhones) loudPhones = firstAbove(phones.recorded(0), kHeard, phonesFrom);
            return loudMaster && loudPhones;
        })) << "master " << loudMaster.has_value() << ", headphones " << loudPhones.has_value() << "\n"
            << app.transcript();
        masterWaits.push_back(master.timeOfFrame(*loudMaster) - pressedAt);
        phonesWaits.push_back(phones.timeOfFrame(*loudPhones) - pressedAt);
        const auto masterFrame = master.serverFrameOf(*loudMaster), phonesFrame = phones.serverFrameOf(*loudPhones);
        ASSERT_TRUE(masterFrame && phonesFrame);
        lead.push_back(static_cast<double>(*phonesFrame) - static_cast<double>(*masterFrame));
        ASSERT_TRUE(app.waitForLine("deck 1 playing", 5)) << app.transcript();
        x("key s");
        ASSERT_TRUE(app.waitForLine("deck 1 paused", 5)) << app.transcript();
    }
    std::sort(masterWaits.begin(), masterWaits.end());
    std::sort(phonesWaits.begin(), phonesWaits.end());
    std::sort(lead.begin(), lead.end());
    ::kill(app.pid(), SIGTERM);
    EXPECT_EQ(app.waitForExit(10), 0);
    std::printf("Key to sound on jack, same presses: master %.1f ms median (%.1f to %.1f), headphones %.1f ms "
                "median (%.1f to %.1f), headphones less master %.0f to %.0f frames on the server's count, %d XTest "
                "keys; the program reported %lu dropouts\n",
                1000 * masterWaits[kPresses / 2], 1000 * masterWaits.front(), 1000 * masterWaits.back(),
                1000 * phonesWaits[kPresses / 2], 1000 * phonesWaits.front(), 1000 * phonesWaits.back(),
                lead.front(), lead.back(), kPresses, dropoutsSaid(errors));
    RecordProperty("key_to_sound_master_ms", std::to_string(1000 * masterWaits[kPresses / 2]));
    RecordProperty("key_to_sound_headphones_ms", std::to_string(1000 * phonesWaits[kPresses / 2]));
    // No worse than the master: one mixer pass renders both into the same cycle, so on every
    // press the headphones sound within a millisecond of the master (a quieter master crosses
    // -40 dBFS a few frames into the start's ramp; a cycle later would be a whole period).
    EXPECT_LE(lead.back(), kRate / 1000);
    EXPECT_LT(phonesWaits[kPresses / 2], 0.25);
}

INSTANTIATE_TEST_SUITE_P(Jack, WindowHeadphonesKeyToSoundTest,
                         testing::Values(SoundServer{"jack", AudioEngine::Api::jack}),
                         [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Servers, WindowKeyToSoundTest,
                         testing::Values(SoundServer{"pipewire", AudioEngine::Api::pipewire},
                                         SoundServer{"pulse", AudioEngine::Api::pulse},
                                         SoundServer{"jack", AudioEngine::Api::jack}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace padloom::test
