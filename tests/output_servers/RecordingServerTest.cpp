// Recording the master while the output engine plays on a real sound server: the file holds
// exactly what the mixer rendered for the server, the cue sheet's times are when each deck
// became audible, and a server that dies and comes back leaves a marked gap, not an end.
#include "SoundServer.h"

#include "record/Recorder.h"
#include "support/DeckDriver.h"
#include "support/MixerRun.h"
#include "support/RecordingReader.h"
#include "support/SignalMeter.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace padloom {
namespace {

using namespace std::chrono_literals;
using test::DeckDriver;
using test::pollUntil;
using test::SoundServer;

constexpr double kRate = 48000; // every test server runs at this rate

TrackBufferPtr noiseTrack(double seconds, std::uint32_t seed, double level) {
    std::uint32_t state = seed;
    return test::makeTrack(static_cast<std::int64_t>(kRate * seconds), kRate, [&](std::int64_t, int) {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * level;
    });
}

std::filesystem::path freshFolder(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() / ("padloom-server-recording-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    return dir;
}

std::tm now() {
    std::tm t{};
    const std::time_t s = std::time(nullptr);
    localtime_r(&s, &t);
    return t;
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The INDEX time of track `number` ("02") in a cue sheet, empty when absent.
std::string indexOf(const std::string& cue, const std::string& number) {
    const auto track = cue.find("TRACK " + number);
    if (track == std::string::npos) return "";
    const auto index = cue.find("INDEX 01 ", track);
    return index == std::string::npos ? "" : cue.substr(index + 9, 8);
}

} // namespace
namespace test {
void PrintTo(const SoundServer& s, std::ostream* os);
} // namespace test
namespace {

class RecordingServerTest : public testing::TestWithParam<SoundServer> {
protected:
    void SetUp() override { test::enter(GetParam()); }
};

// 20 s of both decks on the JACK server, whose recording client takes our own ports: the
// mixer's rendered master as the server got it, with nothing of the server's mixing after it.
// (A PulseAudio or PipeWire null sink's monitor comes after the server's mixing; on a busy
// machine it fills its own underruns and drops what its reader misses, so it cannot stand
// for the master frame for frame over 20 s.) The file (16 bit) equals the master within one
// step, frame for frame, nothing missing or doubled; deck 2's cue entry is when it became
// audible.
class RecordingJackTest : public RecordingServerTest {};

TEST_P(RecordingJackTest, FileEqualsTheRenderedMasterSampleForSample) {
    const SoundServer& server = GetParam();
    auto a = noiseTrack(40, 11, 0.5), b = noiseTrack(40, 12, 0.5);
    AudioEngine::Options options;
    options.api = server.api;
    AudioEngine engine(options);
    ASSERT_TRUE(engine.running());
    ASSERT_EQ(engine.mixer()->sampleRate(), kRate);
    test::SinkMonitor monitor(server, static_cast<unsigned>(kRate), static_cast<std::size_t>(kRate * 30));
    ASSERT_TRUE(monitor.ok());
    MixerDSP& mixer = *engine.mixer();
    DeckDriver(mixer.deck(0)).load(a.get());
    DeckDriver(mixer.deck(1)).load(b.get());
    DeckDriver(mixer.deck(0)).play(true);
    monitor.start();
    pollUntil(engine, 300ms, [] { return false; });

    Recorder recorder(*engine.recordTap(), [](int d, std::uint32_t) {
        return std::optional<Recorder::TrackInfo>({d == 0 ? "Noise A" : "Noise B", ""});
    });
    const auto folder = freshFolder(server.name);
    std::string error;
    ASSERT_TRUE(recorder.start({folder, {RecordingFormat::Container::flac, 16}, kRate, now()}, error)) << error;
    ASSERT_TRUE(pollUntil(engine, 20s, [&] { return recorder.status().seconds >= 3; }));
    DeckDriver(mixer.deck(1)).play(true);
    ASSERT_TRUE(pollUntil(engine, 60s, [&] { return recorder.status().seconds >= 20; }));
    recorder.stop();
    recorder.waitFinished();
    pollUntil(engine, 300ms, [] { return false; });
    monitor.stop();

    const Recorder::Status s = recorder.status();
    EXPECT_EQ(s.stopReason, "");
    EXPECT_EQ(s.overruns, 0u);
    const test::Decoded d = test::decodeRecording(s.path);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_GE(d.frames(), static_cast<std::size_t>(20 * kRate));
    EXPECT_EQ(static_cast<long long>(d.frames()), std::llround(s.seconds * kRate));
    std::vector<float> file[2];
    for (std::size_t i = 0; i < d.frames(); ++i)
        for (int c = 0; c < 2; ++c) file[c].push_back(static_cast<float>(d.samples[2 * i + static_cast<std::size_t>(c)]) / 32768.0f);
    for (int c = 0; c < 2; ++c) {
        const std::vector<float> master = monitor.recorded(c);
        const std::vector<float> head(file[c].begin(), file[c].begin() + 4800);
        const auto at = test::findAligned(master, head, 1.01f / 32768);
        ASSERT_TRUE(at.has_value()) << "channel " << c << ": the file's start is nowhere in the master";
        ASSERT_LE(*at + d.frames(), master.size());
        std::size_t off = 0;
        for (std::size_t i = 0; i < d.frames(); ++i)
            if (std::llabs(d.samples[2 * i + static_cast<std::size_t>(c)] - test::expectedSample(master[*at + i], 16)) > 1) ++off;
        EXPECT_EQ(off, 0u) << "channel " << c << ": samples more than one step from the master";
    }
    // Deck 2 became audible where the master first departs from deck 1 alone.
    MixerDSP alone(kRate);
    DeckDriver(alone.deck(0)).load(a.get());
    DeckDriver(alone.deck(0)).play(true);
    const auto reference = test::renderFrames(alone, static_cast<int>(kRate * 8), 256);
    const std::vector<float> head(file[0].begin(), file[0].begin() + 4800);
    const auto at = test::findAligned(reference.left, head, 1.01f / 32768);
    ASSERT_TRUE(at.has_value());
    std::size_t onset = 0;
    while (onset < d.frames() - *at && *at + onset < reference.left.size() &&
           std::abs(file[0][onset] - reference.left[*at + onset]) < 1e-3f)
        ++onset;
    const std::string cue = readAll(Recorder::cuePath(s.path));
    EXPECT_EQ(indexOf(cue, "01"), "00:00:00") << cue;
    // The entry stands at the start of the block in which deck 2 first moved: within one
    // period before the first sample it changed, the same cue frame or the one before.
    const std::string second = indexOf(cue, "02");
    EXPECT_TRUE(second == CueSheet::time(onset, kRate) || second == CueSheet::time(onset >= 640 ? onset - 640 : 0, kRate))
        << "cue says " << second << ", the master changed at " << CueSheet::time(onset, kRate) << "\n" << cue;
    std::printf("Recording on %s: %.2f s, %zu frames equal to the master; deck 2 audible at frame %zu, cue %s\n",
                server.name.c_str(), s.seconds, d.frames(), onset, second.c_str());
}

// The server dies and comes back during a recording: the file goes on after the gap, and the
// cue sheet marks the gap where it happened.
TEST_P(RecordingServerTest, GoesOnThroughAServerRestartWithTheGapMarked) {
    const SoundServer& server = GetParam();
    struct Restore {
        const SoundServer& s;
        ~Restore() { test::startServer(s); }
    } restore{server};
    auto a = noiseTrack(60, 13, 0.5);
    AudioEngine::Options options;
    options.api = server.api;
    testing::internal::CaptureStderr();
    AudioEngine engine(options);
    ASSERT_TRUE(engine.running());
    DeckDriver(engine.mixer()->deck(0)).load(a.get());
    DeckDriver(engine.mixer()->deck(0)).play(true);
    Recorder recorder(*engine.recordTap(), {});
    std::string error;
    ASSERT_TRUE(recorder.start({freshFolder("restart-" + server.name), {}, kRate, now()}, error)) << error;
    ASSERT_TRUE(pollUntil(engine, 20s, [&] { return recorder.status().seconds >= 1; }));
    test::killServer(server);
    ASSERT_TRUE(pollUntil(engine, 5s, [&] { return !engine.running(); }));
    const double atLoss = recorder.status().seconds;
    ASSERT_TRUE(test::startServer(server));
    ASSERT_TRUE(pollUntil(engine, 60s, [&] { return engine.running(); }));
    ASSERT_TRUE(pollUntil(engine, 20s, [&] { return recorder.status().seconds >= atLoss + 1; }));
    EXPECT_TRUE(recorder.recording());
    recorder.stop();
    recorder.waitFinished();
    engine.shutdown();
    testing::internal::GetCapturedStderr();
    const Recorder::Status s = recorder.status();
    EXPECT_EQ(s.stopReason, "");
    const test::Decoded d = test::decodeRecording(s.path);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(static_cast<long long>(d.frames()), std::llround(s.seconds * kRate));
    const std::string cue = readAll(Recorder::cuePath(s.path));
    const auto gap = cue.find("REM GAP ");
    ASSERT_NE(gap, std::string::npos) << cue;
    EXPECT_NE(cue.find("\"the audio output restarted\"", gap), std::string::npos) << cue;
    // Where: at the frame the first stream's last render ended (within the last poll's worth).
    const std::string where = cue.substr(gap + 8, 8);
    EXPECT_GE(where, CueSheet::time(static_cast<std::uint64_t>(atLoss * kRate), kRate)) << cue;
}

INSTANTIATE_TEST_SUITE_P(Servers, RecordingServerTest,
                         testing::Values(SoundServer{"pipewire", AudioEngine::Api::pipewire},
                                         SoundServer{"pulse", AudioEngine::Api::pulse},
                                         SoundServer{"jack", AudioEngine::Api::jack}),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Jack, RecordingJackTest, testing::Values(SoundServer{"jack", AudioEngine::Api::jack}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace padloom
