#include "output/AudioEngine.h"
#include "record/Recorder.h"

#include "support/JackRecorder.h"
#include "support/DeckDriver.h"
#include "support/PrivateJackServer.h"
#include "support/MixerRun.h"
#include "support/SignalMeter.h"
#include "support/TrackFactory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

extern char** environ;

namespace padloom {
namespace {

using namespace std::chrono_literals;
using test::DeckDriver;

AudioEngine::Options jackOptions() {
    AudioEngine::Options options;
    options.api = AudioEngine::Api::jack;
    return options;
}

// Deterministic noise: a recording can only line up with the reference at one offset.
TrackBufferPtr noiseTrack(double rate, double seconds) {
    std::uint32_t state = 12345;
    return test::makeTrack(static_cast<std::int64_t>(rate * seconds), rate, [&](std::int64_t, int) {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.6;
    });
}


int countOccurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

void sleepPolling(AudioEngine& engine, std::chrono::milliseconds total) {
    const auto end = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < end) {
        engine.poll(AudioEngine::monotonicNow());
        std::this_thread::sleep_for(20ms);
    }
}

TEST(AudioEngineJackTest, PlaysTheMixerIntoJackSampleForSample) {
    test::JackRecorder recorder("padloom-recorder", 48000 * 4);
    ASSERT_TRUE(recorder.ok()) << "no JACK server named " << std::getenv("JACK_DEFAULT_SERVER");
    // Declared before the engine so that it outlives the stream reading it.
    auto track = noiseTrack(recorder.rate(), 6.0);
    AudioEngine engine(jackOptions());
    ASSERT_TRUE(engine.running());
    EXPECT_EQ(engine.apiName(), "jack");
    EXPECT_EQ(engine.mixer()->sampleRate(), recorder.rate());
    ASSERT_TRUE(engine.bufferFrames().has_value());
    EXPECT_EQ(*engine.bufferFrames(), static_cast<int>(recorder.period()));
    ASSERT_TRUE(recorder.connectFrom("^Padloom Audio"));

    const double rate = engine.mixer()->sampleRate();
    const auto setUp = [&](MixerDSP& mixer) {
        DeckDriver deck(mixer.deck(0));
        deck.load(track.get());
        mixer.deck(0).eqHigh.store(0.7f);
        deck.play(true);
    };
    // The live deck plays until it is at speed, then jumps to a known place while recorded.
    setUp(*engine.mixer());
    std::this_thread::sleep_for(500ms);
    recorder.startRecording();
    std::this_thread::sleep_for(100ms);
    DeckDriver(engine.mixer()->deck(0)).seek(2.0);
    std::this_thread::sleep_for(500ms);
    recorder.stopRecording();

    // The same state rendered offline: once at speed, the seek, then the reference.
    MixerDSP offline(rate);
    setUp(offline);
    test::advance(offline, static_cast<int>(rate * 0.5), 256);
    DeckDriver(offline.deck(0)).seek(2.0);
    const auto reference = test::renderFrames(offline, 8192 + 1024, 256);
    // The EQ histories carry a short tail of whatever played before the jump, which differs
    // between the two runs; compare from 1024 frames after it, when that tail has long gone.
    const auto settled = [](const std::vector<float>& x) {
        return std::vector<float>(x.begin() + 1024, x.end());
    };

    for (int channel = 0; channel < 2; ++channel) {
        const auto recording = recorder.recorded(channel);
        ASSERT_GT(recording.size(), 16384u) << channel;
        const auto expected = settled(channel == 0 ? reference.left : reference.right);
        const auto at = test::findAligned(recording, expected, 1e-5f);
        ASSERT_TRUE(at.has_value()) << "channel " << channel << " never matched the offline render";
        EXPECT_NE(recording[*at + 4000], 0.0f);
    }
}

TEST(AudioEngineJackTest, NoServerWritesTheFailureLineOnceAndRunsOnSilently) {
    setenv("JACK_DEFAULT_SERVER", ("padloom-nowhere-" + std::to_string(getpid())).c_str(), 1);
    testing::internal::CaptureStderr();
    {
        AudioEngine engine(jackOptions());
        EXPECT_FALSE(engine.running());
        EXPECT_FALSE(engine.bufferFrames().has_value());
        EXPECT_EQ(engine.mixer()->sampleRate(), 48000.0);
        const double now = AudioEngine::monotonicNow();
        for (double later : {0.5, 2.5, 4.6, 6.7}) engine.poll(now + later);
        EXPECT_FALSE(engine.running());
        // The mixer still works without an output.
        float l[64], r[64];
        engine.mixer()->render(64, l, r);
        engine.shutdown();
        engine.poll(now + 20);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOccurrences(err, AudioEngine::kFailurePrefix), 1) << err;
}

// With no server of any kind, probing every API again and again says one line and nothing
// else: no library noise ("ALSA lib ...", JACK's connection errors, PipeWire's warnings).
TEST(AudioEngineJackTest, NoServerAtAllIsOneQuietLine) {
    const std::string nowhere = "/tmp/padloom-no-server-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", ("padloom-nowhere-" + std::to_string(getpid())).c_str(), 1);
    setenv("XDG_RUNTIME_DIR", nowhere.c_str(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", nowhere.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", nowhere.c_str(), 1);
    unsetenv("PULSE_SERVER");
    AudioEngine::Options options;
    options.api = AudioEngine::Api::automatic;
    testing::internal::CaptureStderr();
    {
        AudioEngine engine(options);
        EXPECT_FALSE(engine.running());
        const double now = AudioEngine::monotonicNow();
        for (int retry = 1; retry <= 8; ++retry) engine.poll(now + retry * options.retrySeconds);
        EXPECT_FALSE(engine.running());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOccurrences(err, AudioEngine::kFailurePrefix), 1) << err;
    EXPECT_EQ(countOccurrences(err, "\n"), 1) << err;
}

TEST(AudioEngineJackTest, RestartsAfterTheServerDiesAndComesBack) {
    const std::string name = test::PrivateJackServer::namedAfterBuild("engine-restart");
    ASSERT_FALSE(name.empty());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    test::PrivateJackServer server(name);
    ASSERT_TRUE(server.start());

    testing::internal::CaptureStderr();
    std::string err;
    {
        auto track = noiseTrack(48000, 30.0);
        AudioEngine engine(jackOptions());
        ASSERT_TRUE(engine.running());
        DeckDriver deck(engine.mixer()->deck(0));
        deck.load(track.get());
        deck.play(true);
        sleepPolling(engine, 300ms);
        const auto before = engine.callbackStats().callbacks;
        EXPECT_GT(before, 10u);

        server.stop();
        sleepPolling(engine, 3000ms);
        EXPECT_FALSE(engine.running());

        ASSERT_TRUE(server.start());
        // A guard only: on a starved machine one attempt to reopen can take seconds.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!engine.running() && std::chrono::steady_clock::now() < deadline)
            sleepPolling(engine, 100ms);
        ASSERT_TRUE(engine.running()) << "no restart within 60 s of the server's return";
        EXPECT_EQ(engine.mixer()->sampleRate(), 48000.0);

        // Sound, not just callbacks: the deck is heard on the new server.
        test::JackRecorder recorder("padloom-recorder", 48000);
        ASSERT_TRUE(recorder.ok());
        ASSERT_TRUE(recorder.connectFrom("^Padloom Audio"));
        recorder.startRecording();
        sleepPolling(engine, 300ms);
        recorder.stopRecording();
        const auto heard = recorder.recorded(0);
        ASSERT_GT(heard.size(), 4096u);
        float loudest = 0;
        for (float v : heard) loudest = std::max(loudest, std::abs(v));
        EXPECT_GT(loudest, 0.05f);
        engine.shutdown();
    }
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOccurrences(err, AudioEngine::kFailurePrefix), 1) << err;
}

// A server at another rate than the mixer's: the mixer follows it while no stream plays, and
// says so once per change.
TEST(AudioEngineJackTest, FollowsTheServerRateAndSaysSoOnce) {
    const std::string name = test::PrivateJackServer::namedAfterBuild("rate");
    ASSERT_FALSE(name.empty());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    test::PrivateJackServer server(name, 44100);
    ASSERT_TRUE(server.start());
    testing::internal::CaptureStderr();
    {
        auto track = noiseTrack(48000, 30.0);
        AudioEngine engine(jackOptions());
        ASSERT_TRUE(engine.running());
        EXPECT_EQ(engine.mixer()->sampleRate(), 44100.0);
        DeckDriver deck(engine.mixer()->deck(0));
        deck.load(track.get());
        deck.play(true);
        for (const int rate : {48000, 48000}) {
            server.stop();
            server.setRate(rate);
            sleepPolling(engine, 300ms);
            ASSERT_TRUE(server.start());
            const auto deadline = std::chrono::steady_clock::now() + 60s; // a guard only
            while (!engine.running() && std::chrono::steady_clock::now() < deadline) sleepPolling(engine, 50ms);
            ASSERT_TRUE(engine.running());
            EXPECT_EQ(engine.mixer()->sampleRate(), static_cast<double>(rate));
            // Sound at the new rate: the deck is heard.
            test::JackRecorder recorder("padloom-recorder", 48000);
            ASSERT_TRUE(recorder.ok() && recorder.connectFrom("^Padloom Audio"));
            recorder.startRecording();
            sleepPolling(engine, 300ms);
            float loudest = 0;
            for (float v : recorder.recorded(0)) loudest = std::max(loudest, std::abs(v));
            EXPECT_GT(loudest, 0.05f);
        }
        engine.shutdown();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOccurrences(err, AudioEngine::kRatePrefix + std::string("44100 Hz")), 1) << err;
    EXPECT_EQ(countOccurrences(err, AudioEngine::kRatePrefix + std::string("48000 Hz")), 1) << err;
}

// Prints how much of each buffer period the render callback takes with both decks busy.
// The callback's share of each period with both decks playing, with and without a recording
// taking every block (the tap's copy into its ring is the whole of its cost to the callback).
void measureCallbackLoad(bool recording) {
    // The tracks outlive the engine that reads them.
    auto a = noiseTrack(48000, 20.0);
    auto b = test::makeTrack(44100 * 20, 44100, test::sineTone(330, 44100));
    AudioEngine engine(jackOptions());
    ASSERT_TRUE(engine.running());
    auto mixer = engine.mixer();
    const double rate = mixer->sampleRate();
    for (int d = 0; d < 2; ++d) {
        DeckDriver deck(mixer->deck(d));
        deck.load(d == 0 ? a.get() : b.get());
        mixer->deck(d).eqLow.store(0.3f);
        mixer->deck(d).eqHigh.store(0.8f);
        mixer->deck(d).filter.store(d == 0 ? -0.4f : 0.3f);
        deck.play(true);
    }
    std::optional<Recorder> recorder;
    const auto folder = std::filesystem::temp_directory_path() / ("padloom-load-" + std::to_string(getpid()));
    if (recording) {
        recorder.emplace(*engine.recordTap(), nullptr);
        std::string error;
        std::tm when{};
        ASSERT_TRUE(recorder->start({folder, {}, rate, when}, error)) << error;
    }
    const auto start = engine.callbackStats();
    sleepPolling(engine, 2000ms);
    const auto end = engine.callbackStats();
    const auto callbacks = end.callbacks - start.callbacks;
    ASSERT_GT(callbacks, 100u);
    const double period = static_cast<double>(*engine.bufferFrames()) / rate;
    const double load = (end.busySeconds - start.busySeconds) / (static_cast<double>(callbacks) * period);
    std::printf("Audio callback load%s: %.3f %% of the %d-frame period (%.1f us per callback, "
                "longest %.1f us, %llu callbacks)\n",
                recording ? " with recording on" : "", 100.0 * load, *engine.bufferFrames(),
                1e6 * (end.busySeconds - start.busySeconds) / static_cast<double>(callbacks),
                1e6 * end.maxSeconds, static_cast<unsigned long long>(callbacks));
    testing::Test::RecordProperty(recording ? "callback_load_recording_percent" : "callback_load_percent",
                                  std::to_string(100.0 * load));
    if (recording) {
        recorder->stop();
        recorder->waitFinished();
        EXPECT_EQ(recorder->status().stopReason, "");
        EXPECT_GT(recorder->status().seconds, 1.5) << "the recording took the blocks measured";
        std::filesystem::remove_all(folder);
    }
}

TEST(AudioEngineJackTest, CallbackLoadWithBothDecksPlaying) { measureCallbackLoad(false); }

TEST(AudioEngineJackTest, CallbackLoadWithBothDecksPlayingAndRecording) { measureCallbackLoad(true); }

} // namespace
} // namespace padloom
