// The output engine on real sound servers with null sinks: PipeWire (with wireplumber and its
// PulseAudio service), a PulseAudio daemon and jackd. Each case runs on each server.
#include "SoundServer.h"

#include "midi/RtMidiPort.h"
#include "support/DeckDriver.h"
#include "support/MixerRun.h"
#include "support/TrackFactory.h"
#include "support/ProcessCounts.h"
#include "support/SignalMeter.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>

namespace padloom {
namespace {

using namespace std::chrono_literals;
using test::DeckDriver;
using test::SoundServer;

constexpr double kRate = 48000; // every test server runs at this rate

// Deterministic noise: a recording lines up with the reference at one offset only.
TrackBufferPtr noiseTrack(double rate, double seconds) {
    std::uint32_t state = 12345;
    return test::makeTrack(static_cast<std::int64_t>(rate * seconds), rate, [&](std::int64_t, int) {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.6;
    });
}


std::optional<std::size_t> firstLoud(const std::vector<float>& x, float level, std::size_t from = 0) {
    for (std::size_t i = from; i < x.size(); ++i)
        if (std::abs(x[i]) > level) return i;
    return std::nullopt;
}

// Frames in the longest run of exact zeros from `from` on: a hole in what was played.
std::size_t longestSilence(const std::vector<float>& x, std::size_t from) {
    std::size_t longest = 0, run = 0;
    for (std::size_t i = from; i < x.size(); ++i) {
        run = x[i] == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Where the reference's first 256 frames are found in the recording, and how the rest differs.
std::string partialMatch(const std::vector<float>& recording, const std::vector<float>& reference) {
    const std::vector<float> head(reference.begin(), reference.begin() + 256);
    const auto at = test::findAligned(recording, head, 1e-5f);
    if (!at) return "not even the first 256 frames are there";
    std::size_t wrong = 0, first = 0;
    float worst = 0;
    for (std::size_t i = 0; i < reference.size() && *at + i < recording.size(); ++i) {
        const float d = std::abs(recording[*at + i] - reference[i]);
        if (d > 1e-5f && wrong++ == 0) first = i;
        worst = std::max(worst, d);
    }
    return "the start matches at " + std::to_string(*at) + ", then " + std::to_string(wrong) +
           " frames differ from frame " + std::to_string(first) + " on, by up to " + std::to_string(worst);
}

double longestPoll = 0;  // seconds, the longest single poll so far
double longestBlock = 0; // seconds, the longest time a single poll spent blocked

// Seconds this thread has run or waited for a processor to run on, by the scheduler's own
// account. What a poll's wall time has beyond that, it spent blocked (on a lock, a socket, a
// sleep): only that holds the window; a busy machine's queue does not.
double scheduledSeconds() {
    std::ifstream stat("/proc/thread-self/schedstat");
    double running = 0, queued = 0;
    stat >> running >> queued;
    return (running + queued) / 1e9;
}

// Polls the engine as the app's timer does until `done` or the deadline; returns `done()`.
template <class F> bool pollUntil(AudioEngine& engine, std::chrono::milliseconds limit, F done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        const double before = AudioEngine::monotonicNow();
        const double scheduledBefore = scheduledSeconds();
        engine.poll(before);
        const double wall = AudioEngine::monotonicNow() - before;
        longestPoll = std::max(longestPoll, wall);
        longestBlock = std::max(longestBlock, wall - (scheduledSeconds() - scheduledBefore));
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

AudioEngine::Options forced(const SoundServer& s) {
    AudioEngine::Options options;
    options.api = s.api;
    return options;
}

} // namespace
namespace test {
// Test names and failure messages show the server by name.
void PrintTo(const SoundServer& s, std::ostream* os) { *os << s.name; }
} // namespace test
namespace {

class AudioServerTest : public testing::TestWithParam<SoundServer> {
protected:
    void SetUp() override { test::enter(GetParam()); }
};

TEST_P(AudioServerTest, PlaysTheMixerOntoTheSinkSampleForSample) {
    const SoundServer& server = GetParam();
    auto track = noiseTrack(kRate, 6.0);
    AudioEngine engine(forced(server));
    ASSERT_TRUE(engine.running()) << server.name;
    EXPECT_EQ(engine.apiName(), server.name);
    EXPECT_EQ(engine.mixer()->sampleRate(), kRate);
    test::SinkMonitor monitor(server, static_cast<unsigned>(kRate), static_cast<std::size_t>(kRate * 8));
    ASSERT_TRUE(monitor.ok());

    const auto setUp = [&](MixerDSP& mixer) {
        DeckDriver deck(mixer.deck(0));
        deck.load(track.get());
        mixer.deck(0).eqHigh.store(0.7f);
        deck.play(true);
    };
    setUp(*engine.mixer());
    monitor.start();
    // A freshly started PulseAudio's monitor delivers nothing for a second or two: the jump
    // waits until the deck is heard, having played at least as long as the offline one (the
    // mixer's smoothing has settled by then), and the recording until the jump's stretch has
    // come through every buffer on the way (half a second is far more than they hold).
    DeckDriver live(engine.mixer()->deck(0));
    ASSERT_TRUE(pollUntil(engine, 10s, [&] {
        return live.shared().pos.load() >= 0.6 && firstLoud(monitor.recorded(0), 0.05f).has_value();
    })) << server.name << ": nothing recorded";
    const std::size_t beforeJump = monitor.recorded(0).size();
    const std::uint64_t dropoutsBefore = engine.dropouts();
    live.seek(2.0);
    ASSERT_TRUE(pollUntil(engine, 10s, [&] { return monitor.recorded(0).size() >= beforeJump + 24000 + 4096 + 1024; }));
    monitor.stop();
    const std::uint64_t dropoutsWhileRecording = engine.dropouts() - dropoutsBefore;

    MixerDSP offline(kRate);
    setUp(offline);
    test::advance(offline, static_cast<int>(kRate * 0.5), 256);
    DeckDriver(offline.deck(0)).seek(2.0);
    const auto reference = test::renderFrames(offline, 4096 + 1024, 256);
    for (int channel = 0; channel < 2; ++channel) {
        const auto recording = monitor.recorded(channel);
        ASSERT_GT(recording.size(), 16384u) << channel;
        // The filter histories differ until the jump's tail has gone; compare after it.
        const auto& ref = channel == 0 ? reference.left : reference.right;
        const std::vector<float> expected(ref.begin() + 1024, ref.end());
        const auto at = test::findAligned(recording, expected, 1e-5f);
        ASSERT_TRUE(at.has_value()) << server.name << " channel " << channel << " never matched the offline render; "
                                    << dropoutsWhileRecording << " dropouts while it was recorded, the longest silence in it "
                                    << longestSilence(recording, firstLoud(recording, 0.05f).value_or(0)) << " frames; "
                                    << partialMatch(recording, expected);
    }
}

// The time from a play command to the first loud sample the sink plays, median of `presses`.
// On JACK the recording client sits beside the device and hears the sound one cycle before the
// device plays it: what the server reports after our port is counted in.
double playToSound(AudioEngine& engine, DeckDriver& deck, test::SinkMonitor& monitor, const SoundServer& server,
                   int presses) {
    std::vector<double> waits;
    for (int press = 0; press < presses; ++press) {
        pollUntil(engine, 300ms, [] { return false; });
        const std::size_t quietUpTo = monitor.recorded(0).size();
        const double pressedAt = AudioEngine::monotonicNow();
        deck.play(true);
        std::optional<std::size_t> loud;
        if (!pollUntil(engine, 2s, [&] { return (loud = firstLoud(monitor.recorded(0), 0.05f, quietUpTo)).has_value(); }))
            return 1e9;
        waits.push_back(monitor.timeOfFrame(*loud) - pressedAt);
        deck.play(false);
        pollUntil(engine, 100ms, [] { return false; });
        deck.seek(1.0 + press);
    }
    std::sort(waits.begin(), waits.end());
    const double downstream =
        server.name == "jack" ? engine.latencySeconds().value_or(0) - engine.bufferFrames().value_or(0) / kRate : 0;
    return waits[waits.size() / 2] + downstream;
}

// The latency the server reports for our stream, and the time from a play command to the
// first loud sample on the sink's monitor (what a press of S waits for).
TEST_P(AudioServerTest, KeyToSoundWithinDjLatency) {
    const SoundServer& server = GetParam();
    auto track = noiseTrack(kRate, 20.0);
    AudioEngine engine(forced(server));
    ASSERT_TRUE(engine.running());
    ASSERT_TRUE(pollUntil(engine, 2s, [&] { return engine.latencySeconds().has_value(); }));
    const double reported = *engine.latencySeconds();
    EXPECT_LE(reported, 0.020) << server.name << " reports " << reported * 1000 << " ms";
    EXPECT_EQ(engine.bufferFrames().value_or(0), 256) << server.name;

    DeckDriver deck(engine.mixer()->deck(0));
    deck.load(track.get());
    test::SinkMonitor monitor(server, static_cast<unsigned>(kRate), static_cast<std::size_t>(kRate * 12));
    ASSERT_TRUE(monitor.ok());
    monitor.start();
    const double median = playToSound(engine, deck, monitor, server, 5);
    // From the write of the shared record in this process: the window's own path from a key
    // comes on top (see the window's key-to-sound test).
    std::printf("Play command to sound (in process) on %s: %.1f ms median of 5; the server reports %.1f ms for a "
                "%d-frame period\n",
                server.name.c_str(), 1000 * median, 1000 * reported, engine.bufferFrames().value_or(0));
    RecordProperty("play_to_sound_ms", std::to_string(1000 * median));
    EXPECT_LT(median, 0.1) << server.name;
}

// Another program forces PipeWire's quantum up and lets it go again: the latency the engine
// reports follows within a second each way, and stays near what a play command is measured to
// wait for.
TEST_P(AudioServerTest, ReportedLatencyFollowsTheQuantum) {
    const SoundServer& server = GetParam();
    if (server.name != "pipewire") GTEST_SKIP() << "only PipeWire's quantum can be forced from outside";
    struct Release {
        ~Release() { std::system("pw-metadata -n settings 0 clock.force-quantum 0 >/dev/null 2>&1"); }
    } release;
    auto track = noiseTrack(kRate, 30.0);
    AudioEngine engine(forced(server));
    ASSERT_TRUE(engine.running());
    DeckDriver deck(engine.mixer()->deck(0));
    deck.load(track.get());
    test::SinkMonitor monitor(server, static_cast<unsigned>(kRate), static_cast<std::size_t>(kRate * 25));
    ASSERT_TRUE(monitor.ok());
    monitor.start();
    const auto latency = [&] { return engine.latencySeconds().value_or(0); };
    ASSERT_TRUE(pollUntil(engine, 5s, [&] { return latency() > 0; }));
    const double before = latency();
    const double measuredBefore = playToSound(engine, deck, monitor, server, 3);

    ASSERT_EQ(std::system("pw-metadata -n settings 0 clock.force-quantum 1024 >/dev/null"), 0);
    const double forcedAt = AudioEngine::monotonicNow();
    ASSERT_TRUE(pollUntil(engine, 5s, [&] { return latency() >= 1024 / kRate; }))
        << "still reports " << 1000 * latency() << " ms with a 1024-frame quantum";
    const double followedIn = AudioEngine::monotonicNow() - forcedAt;
    EXPECT_EQ(engine.bufferFrames().value_or(0), 1024);
    const double forced = latency();
    const double measuredForced = playToSound(engine, deck, monitor, server, 3);

    ASSERT_EQ(std::system("pw-metadata -n settings 0 clock.force-quantum 0 >/dev/null"), 0);
    ASSERT_TRUE(pollUntil(engine, 5s, [&] { return latency() < 1024 / kRate; }))
        << "still reports " << 1000 * latency() << " ms after the quantum was let go";
    const double after = latency();
    const double measuredAfter = playToSound(engine, deck, monitor, server, 3);
    std::printf("Latency on %s: the footer says %.1f ms (measured play to sound %.1f ms); with the quantum "
                "forced to 1024 %.1f ms (measured %.1f, followed within %.2f s); after %.1f ms (measured %.1f)\n",
                server.name.c_str(), 1000 * before, 1000 * measuredBefore, 1000 * forced, 1000 * measuredForced,
                followedIn, 1000 * after, 1000 * measuredAfter);
    // A play command waits for what the server reports plus at most one period for the next
    // callback to pick it up; the report must not leave out half of it.
    EXPECT_GE(forced, measuredForced - 2 * 1024 / kRate);
}

// Ten crashes of the server while a deck plays: each is noticed within a second, sound is back
// within 3 s of the server's return with exactly one stream of ours, and nothing piles up.
TEST_P(AudioServerTest, SurvivesTenServerCrashesDuringPlayback) {
    const SoundServer& server = GetParam();
    // Whatever happens below, the next tests find the server running.
    struct Restore {
        const SoundServer& s;
        ~Restore() { test::startServer(s); }
    } restore{server};

    auto track = noiseTrack(kRate, 120.0);
    testing::internal::CaptureStderr();
    AudioEngine engine(forced(server));
    ASSERT_TRUE(engine.running());
    DeckDriver deck(engine.mixer()->deck(0));
    deck.load(track.get());
    deck.play(true);
    const double playStarted = AudioEngine::monotonicNow();
    int threadsAfterFirst = 0, filesAfterFirst = 0;
    double slowestNotice = 0, slowestReturn = 0;
    int returned = 0;

    for (int cycle = 1; cycle <= 10; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        test::killServer(server);
        const double killedAt = AudioEngine::monotonicNow();
        ASSERT_TRUE(pollUntil(engine, 3s, [&] { return !engine.running(); }));
        const double notice = AudioEngine::monotonicNow() - killedAt;
        slowestNotice = std::max(slowestNotice, notice);
        EXPECT_LE(notice, 1.0) << "loss noticed late";
        ASSERT_TRUE(test::startServer(server));
        const double backAt = AudioEngine::monotonicNow();
        ASSERT_TRUE(pollUntil(engine, 8s, [&] { return engine.running(); }));
        {
            test::SinkMonitor monitor(server, static_cast<unsigned>(kRate), static_cast<std::size_t>(kRate * 6));
            ASSERT_TRUE(monitor.ok());
            monitor.start();
            std::optional<std::size_t> loud;
            ASSERT_TRUE(pollUntil(engine, 4s, [&] { return (loud = firstLoud(monitor.recorded(0), 0.05f)).has_value(); }));
            const double back = monitor.timeOfFrame(*loud) - backAt;
            slowestReturn = std::max(slowestReturn, back);
            EXPECT_LE(back, 3.0) << "sound came back late";
            ++returned;
        }
        EXPECT_EQ(test::ourClients(server), 1);
        if (cycle == 1) {
            threadsAfterFirst = test::threadCount();
            filesAfterFirst = test::openFileCount();
        }
    }
    std::printf("Server crashes on %s: sound back %d of 10 times; loss noticed within %.0f ms, sound back "
                "within %.2f s of the server's return; %d streams opened; longest poll %.1f ms (blocked %.1f ms)\n",
                server.name.c_str(), returned, 1000 * slowestNotice, slowestReturn, engine.streamsOpened(),
                1000 * longestPoll, 1000 * longestBlock);
    // The window's timer runs the poll: closing a dead stream or trying a server never blocks
    // it for long (a generous guard; the figures above are the measurement). Time spent queued
    // for a processor on a busy machine is not the poll's doing and does not count.
    EXPECT_LT(longestBlock, 0.5);
    EXPECT_EQ(test::threadCount(), threadsAfterFirst) << "threads pile up";
    EXPECT_EQ(test::openFileCount(), filesAfterFirst) << "open files pile up";

    // Playing normally: at the speed of the clock (two streams on one mixer would double it,
    // a spinning callback would run it to the end) and without burning a core.
    const double cpuBefore = cpuSeconds();
    const double wallBefore = AudioEngine::monotonicNow();
    pollUntil(engine, 1000ms, [] { return false; });
    const double cpuShare = (cpuSeconds() - cpuBefore) / (AudioEngine::monotonicNow() - wallBefore);
    EXPECT_LT(cpuShare, 0.5) << "the process spins";
    const double played = deck.shared().pos.load() ;
    EXPECT_LE(played, AudioEngine::monotonicNow() - playStarted + 0.5) << "the deck ran ahead of the clock";
    EXPECT_GT(played, 1.0);
    engine.shutdown();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    EXPECT_EQ(err.find(AudioEngine::kRatePrefix), std::string::npos) << err;
}

// A sink suspended by the user (or by the desktop, e.g. while another program takes the
// device) asks for nothing until it resumes: the stream waits for it, never closed and reopened, and plays on afterwards.
TEST_P(AudioServerTest, WaitsOutASuspendedSink) {
    const SoundServer& server = GetParam();
    // JACK has no sinks to suspend, and PipeWire wakes a suspended sink at once for the
    // streams that play to it.
    if (server.name != "pulse") GTEST_SKIP() << "only PulseAudio holds a sink suspended under a stream";
    auto track = noiseTrack(kRate, 30.0);
    AudioEngine engine(forced(server));
    ASSERT_TRUE(engine.running());
    DeckDriver deck(engine.mixer()->deck(0));
    deck.load(track.get());
    deck.play(true);
    pollUntil(engine, 200ms, [] { return false; });
    const auto callbacks = [&] { return engine.callbackStats().callbacks; };
    ASSERT_EQ(std::system("pactl suspend-sink padloom-null 1"), 0);
    // Suspended once our callbacks stop; then held well past the stall limit.
    std::uint64_t seen = callbacks();
    double stillSince = AudioEngine::monotonicNow();
    ASSERT_TRUE(pollUntil(engine, 5s, [&] {
        const double now = AudioEngine::monotonicNow();
        if (callbacks() != seen) {
            seen = callbacks();
            stillSince = now;
        }
        return now - stillSince > 3 * AudioEngine::Options{}.stallSeconds;
    })) << server.name << ": the sink never went quiet";
    EXPECT_EQ(engine.streamsOpened(), 1) << server.name << " reopened the stream of a suspended sink";
    ASSERT_EQ(std::system("pactl suspend-sink padloom-null 0"), 0);
    const std::uint64_t before = callbacks();
    EXPECT_TRUE(pollUntil(engine, 5s, [&] { return callbacks() > before + 10; })) << server.name << " did not play on";
    EXPECT_TRUE(engine.running());
    EXPECT_EQ(engine.streamsOpened(), 1);
}

// Without PADLOOM_AUDIO_API the engine finds the server that runs.
TEST_P(AudioServerTest, AutomaticChoiceFindsTheRunningServer) {
    AudioEngine::Options options;
    options.api = AudioEngine::Api::automatic;
    testing::internal::CaptureStderr();
    {
        AudioEngine engine(options);
        EXPECT_TRUE(engine.running());
        EXPECT_EQ(engine.apiName(), GetParam().name);
        EXPECT_EQ(engine.streamsOpened(), 1);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << "probing absent servers must print nothing";
}

// Threads of this process that run under SCHED_FIFO now.
int realtimeThreads() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 41 && fields >> field; ++i)
            if (i == 41 && field == "1") ++count;
    }
    return count;
}

// The PulseAudio output's thread renders under real-time scheduling where the process may
// have it; where it may not and no rtkit answers, the program says so once, and plays on.
TEST_P(AudioServerTest, PulseThreadRunsRealTimeOrSaysWhyNot) {
    const SoundServer& server = GetParam();
    if (server.name != "pulse") GTEST_SKIP() << "the other servers' libraries schedule their own threads";
    rlimit limit{};
    getrlimit(RLIMIT_RTPRIO, &limit);
    if (geteuid() == 0 || limit.rlim_cur > 0) {
        const int before = realtimeThreads();
        AudioEngine engine(forced(server));
        ASSERT_TRUE(engine.running());
        EXPECT_EQ(realtimeThreads(), before + 1) << "the loop thread is not under SCHED_FIFO";
    }
    // Without CAP_SYS_NICE, with a real-time limit of 0 and no system bus to reach rtkit on.
    const std::string run = std::string("PADLOOM_AUDIO_API=pulse DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent "
                                        "setpriv --bounding-set=-sys_nice prlimit --rtprio=0 ") +
                            PADLOOM_DROPOUT_RUN + " 2 2>&1";
    const std::string said = test::capture(run);
    EXPECT_EQ(test::countOf(said, AudioEngine::kRealtimePrefix), 1) << said;
    EXPECT_NE(said.find("RLIMIT_RTPRIO"), std::string::npos) << said;
    EXPECT_NE(said.find("padloom: "), std::string::npos) << "it did not play on: " << said;
}

// This program linked against PipeWire's JACK library (run under pw-jack) rather than jackd's.
bool onPipeWireJack() {
    Dl_info info{};
    return dladdr(reinterpret_cast<void*>(&jack_client_open), &info) != 0 && info.dli_fname &&
           std::string(info.dli_fname).find("pipewire") != std::string::npos;
}

// PipeWire restarted under the JACK output and the JACK MIDI source: each time the new
// session is up, our output's ports are linked to the sink again and it plays, and the MIDI
// port is back, with no message sent meanwhile to bring it back.
TEST(PipeWireJack, SoundPortsAndMidiComeBackAfterTenRestarts) {
    if (!onPipeWireJack()) GTEST_SKIP() << "runs under pw-jack only (a CTest test of its own)";
    const SoundServer server{"pipewire", AudioEngine::Api::jack};
    test::enter(server);
    unsetenv("JACK_DEFAULT_SERVER"); // PipeWire's JACK takes it as the name of the PipeWire socket
    struct Restore {
        const SoundServer& s;
        ~Restore() { test::startServer(s); }
    } restore{server};
    const auto linked = [] {
        const std::string links = test::capture("pw-link -l 2>/dev/null");
        return test::countOf(links, "Padloom Audio:out_l\n  |-> padloom-null:playback_FL") +
               test::countOf(links, "Padloom Audio:out_r\n  |-> padloom-null:playback_FR");
    };
    const auto midiPortListed = [] { return test::countOf(test::capture("pw-link -o 2>/dev/null"), "Padloom:Padloom\n"); };

    auto track = noiseTrack(kRate, 300.0);
    AudioEngine engine(forced(server));
    ASSERT_TRUE(engine.running());
    ASSERT_EQ(engine.apiName(), "jack");
    auto midi = midi::RtMidiPort::create({RtMidi::UNIX_JACK});
    ASSERT_TRUE(midi) << "no JACK MIDI source on PipeWire";
    DeckDriver deck(engine.mixer()->deck(0));
    deck.load(track.get());
    deck.play(true);
    const auto keepUp = [&] { midi->keepAlive(); };
    ASSERT_TRUE(pollUntil(engine, 10s, [&] { keepUp(); return linked() == 2; })) << "not linked at the start";

    double slowestSound = 0, slowestMidi = 0;
    int back = 0;
    for (int cycle = 1; cycle <= 10; ++cycle) {
        SCOPED_TRACE("restart " + std::to_string(cycle));
        const int opened = engine.streamsOpened();
        test::killServer(server);
        ASSERT_TRUE(test::startServer(server));
        const double upAt = AudioEngine::monotonicNow();
        ASSERT_TRUE(pollUntil(engine, 30s, [&] {
            keepUp();
            return engine.running() && engine.streamsOpened() > opened;
        })) << "no new stream";
        test::SinkMonitor monitor(server, static_cast<unsigned>(kRate), static_cast<std::size_t>(kRate * 30));
        ASSERT_TRUE(monitor.ok());
        monitor.start();
        std::optional<std::size_t> loud;
        const bool sounded = pollUntil(engine, 20s, [&] {
            keepUp();
            return (loud = firstLoud(monitor.recorded(0), 0.05f)).has_value();
        });
        EXPECT_TRUE(sounded) << "silence on the sink; links: " << test::capture("pw-link -l 2>/dev/null");
        if (!sounded) continue;
        slowestSound = std::max(slowestSound, monitor.timeOfFrame(*loud) - upAt);
        EXPECT_EQ(linked(), 2) << test::capture("pw-link -l 2>/dev/null");
        const bool midiBack = pollUntil(engine, 20s, [&] {
            keepUp();
            return midiPortListed() == 1;
        });
        EXPECT_TRUE(midiBack) << "no MIDI port; ports: " << test::capture("pw-link -o 2>/dev/null");
        slowestMidi = std::max(slowestMidi, AudioEngine::monotonicNow() - upAt);
        EXPECT_FALSE(midi->failing());
        if (midiBack) ++back;
    }
    std::printf("PipeWire restarts under pw-jack: sound, links and MIDI port back %d of 10 times; sound within "
                "%.2f s and the MIDI port within %.2f s of the session's return\n",
                back, slowestSound, slowestMidi);

    // The latency reported through PipeWire's JACK against a play command's measured wait.
    deck.play(false);
    test::SinkMonitor monitor(server, static_cast<unsigned>(kRate), static_cast<std::size_t>(kRate * 10));
    ASSERT_TRUE(monitor.ok());
    monitor.start();
    ASSERT_TRUE(pollUntil(engine, 5s, [&] { return engine.latencySeconds().has_value(); }));
    const double measured = playToSound(engine, deck, monitor, server, 3);
    std::printf("Latency under pw-jack: the footer says %.1f ms for %d frames; a play command measured %.1f ms to "
                "the sink\n",
                1000 * engine.latencySeconds().value_or(0), engine.bufferFrames().value_or(0), 1000 * measured);
    engine.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Servers, AudioServerTest,
                         testing::Values(SoundServer{"pipewire", AudioEngine::Api::pipewire},
                                         SoundServer{"pulse", AudioEngine::Api::pulse},
                                         SoundServer{"jack", AudioEngine::Api::jack}),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace padloom
