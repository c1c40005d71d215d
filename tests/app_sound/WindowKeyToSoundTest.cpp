// Key to sound as a DJ meets it: the real program in a window on a private X server, a key
// sent through XTest (xdotool) to that window, and the first sample above -40 dBFS timed where
// the program's sound leaves it: its own output ports on JACK (a recording client connected to
// them), the sink's monitor on PipeWire and PulseAudio. Deck 1 holds a steady tone.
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

INSTANTIATE_TEST_SUITE_P(Servers, WindowKeyToSoundTest,
                         testing::Values(SoundServer{"pipewire", AudioEngine::Api::pipewire},
                                         SoundServer{"pulse", AudioEngine::Api::pulse},
                                         SoundServer{"jack", AudioEngine::Api::jack}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace padloom::test
