// The MIDI output on the private JACK server: exact bytes, port lifetime, return after restarts.
#include "output/AudioEngine.h"
#include "core/MIDIOut.h"
#include "midi/JackMidiSource.h"
#include "midi/RtMidiPort.h"
#include "support/JackMidiListener.h"
#include "support/PrivateJackServer.h"
#include "support/ProcessCounts.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <jack/jack.h>
#include <jack/midiport.h>


#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace padloom::midi {
namespace {

using Message = std::array<std::uint8_t, 3>;

using JackListener = test::JackMidiListener;

TEST(RtMidiPortJackTest, AnotherProgramReceivesTheExactBytesOfASession) {
    JackListener listener;
    ASSERT_TRUE(listener.ok()) << "no JACK server";

    auto port = RtMidiPort::create({RtMidi::UNIX_JACK});
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->api(), RtMidi::UNIX_JACK);
    EXPECT_TRUE(port->throughBuses().empty()) << "JACK has no through ports";
    MIDIOut out(std::move(port));
    ASSERT_TRUE(out.isOpen());
    ASSERT_TRUE(listener.portExists("Padloom:Padloom"));
    ASSERT_TRUE(listener.connectFrom("Padloom:Padloom"));

    std::vector<Message> hooked;
    out.onSend = [&](const Message& m) { hooked.push_back(m); };

    std::vector<Message> expected{{0x90, 0x0B, 0x7F}, {0x80, 0x0B, 0x00}, {0xB0, 0x10, 0x20}};
    out.send(0x90, 0x0B, 0x7F);       // play pressed
    out.send(0x80, 0x0B, 0x00);       // and released
    out.position(0, 16, 0.25, false); // high EQ knob: 31.75 rounds to 32
    // Half a platter turn while held: 400 ticks as six steps of 63 and one of 22.
    for (int i = 0; i < 6; ++i) {
        out.send(0xB0, 34, 127);
        expected.push_back({0xB0, 0x22, 0x7F});
    }
    out.send(0xB0, 34, 86);
    expected.push_back({0xB0, 0x22, 0x56});

    EXPECT_EQ(listener.waitFor(expected.size()), expected);
    EXPECT_EQ(hooked, expected) << "the hook sees every message too";
}

TEST(RtMidiPortJackTest, ThePortDisappearsWithItsOwner) {
    JackListener listener;
    ASSERT_TRUE(listener.ok()) << "no JACK server";
    auto port = RtMidiPort::create({RtMidi::UNIX_JACK});
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(listener.portExists("Padloom:Padloom"));
    port.reset();
    EXPECT_FALSE(listener.portExists("Padloom:Padloom"));
}

int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// Sends as the controller does (a message now and then) until `done`; false at the guard.
template <class F> bool sendUntil(RtMidiPort& port, std::chrono::seconds guard, F done) {
    return test::waitUntil(
        [&] {
            if (done()) return true;
            port.send(0xB0, 0x7F, 0x00);
            return false;
        },
        std::chrono::milliseconds(20), guard);
}

// Points this process at another server for the test's lifetime.
class DefaultServer {
public:
    explicit DefaultServer(const std::string& name) {
        if (const char* old = std::getenv("JACK_DEFAULT_SERVER")) saved_ = old;
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    }
    ~DefaultServer() { setenv("JACK_DEFAULT_SERVER", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// Without a server the port says why, so the window can tell the user.
TEST(RtMidiPortJackTest, WithoutAServerNoPortOpensAndTheReasonIsGiven) {
    DefaultServer pointAt("padloom-absent-" + std::to_string(::getpid()));
    std::string why;
    EXPECT_EQ(RtMidiPort::create({RtMidi::UNIX_JACK}, &why), nullptr);
    EXPECT_EQ(why, "no JACK server");
}

struct RestartCase {
    const char* name;
    // Another part of the program opens a JACK client while the server is down, before the
    // port tries again: libjack then closes every client of the process it still holds, the
    // port's too, and the port must not close it a second time.
    bool othersOpenMeanwhile;
    // The audio engine plays on the same server and learns of the loss only after the port has
    // tried again (libjack has then reclaimed the engine's client): it must not close it again.
    bool audioEngine;
};

// Test names and failure messages show the case by name.
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class RtMidiPortJackRestartTest : public testing::TestWithParam<RestartCase> {};

// The server is killed outright and started again, five times: each time the port notices,
// says so once, and opens again; another program finds "Padloom:Padloom" on the new server and
// receives exactly what is sent after the return. Threads and open files stay steady.
TEST_P(RtMidiPortJackRestartTest, ThePortComesBackAfterTheServerRestarts) {
    // Named after the build folder, so worktrees do not collide, and the same at every
    // restart, so the server registry keeps one entry for it.
    const std::string name = test::PrivateJackServer::namedAfterBuild("restart");
    ASSERT_FALSE(name.empty());
    DefaultServer pointAt(name);
    test::PrivateJackServer server(name);
    ASSERT_TRUE(server.start());

    constexpr int kRestarts = 5;
    testing::internal::CaptureStderr();
    auto port = RtMidiPort::create({RtMidi::UNIX_JACK});
    ASSERT_NE(port, nullptr);
    std::unique_ptr<AudioEngine> engine;
    if (GetParam().audioEngine) {
        AudioEngine::Options options;
        options.api = AudioEngine::Api::jack;
        engine = std::make_unique<AudioEngine>(options);
        ASSERT_TRUE(engine->running());
    }
    const auto pollEngineUntil = [&](std::chrono::seconds guard, auto done) {
        return test::waitUntil(
            [&] {
                if (done()) return true;
                engine->poll(AudioEngine::monotonicNow());
                return false;
            },
            std::chrono::milliseconds(10), guard);
    };
    int threads = 0, files = 0;
    for (int cycle = 0; cycle <= kRestarts; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            auto listener = std::make_unique<JackListener>();
            ASSERT_TRUE(listener->ok());
            // What was sent while nobody listened waits a few cycles for a receiver, then goes.
            ASSERT_TRUE(listener->waitCycles(static_cast<int>(JackMidiSource::kHoldCycles) + 2));
            ASSERT_TRUE(listener->portExists("Padloom:Padloom"));
            ASSERT_TRUE(listener->connectFrom("Padloom:Padloom"));
            const auto value = static_cast<std::uint8_t>(cycle);
            EXPECT_TRUE(port->send(0x90, 0x0B, 0x7F)) << "a message that left says so";
            EXPECT_TRUE(port->send(0xB0, 0x10, value));
            const std::vector<Message> expected{{0x90, 0x0B, 0x7F}, {0xB0, 0x10, value}};
            EXPECT_EQ(listener->waitFor(expected.size()), expected);
            EXPECT_FALSE(port->failing());
        } // the listener leaves before the server goes, as the test's own client
        if (cycle == 1) {
            threads = test::threadCount();
            files = test::openFileCount();
        }
        if (cycle == kRestarts) break;

        server.stop(SIGKILL);
        ASSERT_TRUE(sendUntil(*port, std::chrono::seconds(30), [&] { return port->failing(); }))
            << "the loss went unnoticed";
        EXPECT_FALSE(port->send(0xB0, 0x10, 0)) << "a message that cannot leave says so";
        if (GetParam().othersOpenMeanwhile) {
            EXPECT_EQ(jack_client_open("padloom-other", JackNoStartServer, nullptr), nullptr);
        }
        if (engine) {
            // The port's first attempt to reopen comes at a send after its reopening interval;
            // no event shows it, so the sends go on a little longer than that.
            const auto tried = std::chrono::steady_clock::now() +
                               std::chrono::milliseconds(static_cast<int>(1500 * RtMidiPort::kReopenSeconds));
            sendUntil(*port, std::chrono::seconds(60), [&] { return std::chrono::steady_clock::now() >= tried; });
            ASSERT_TRUE(pollEngineUntil(std::chrono::seconds(30), [&] { return !engine->running(); }));
        }
        ASSERT_TRUE(server.start());
        // The port tries again every few seconds, at a send.
        ASSERT_TRUE(sendUntil(*port, std::chrono::seconds(60), [&] { return !port->failing(); }))
            << "the port never came back";
        if (engine) {
            ASSERT_TRUE(pollEngineUntil(std::chrono::seconds(60), [&] { return engine->running(); }))
                << "the audio never came back";
        }
    }
    EXPECT_EQ(test::threadCount(), threads) << "threads pile up";
    EXPECT_EQ(test::openFileCount(), files) << "open files pile up";
    port.reset();
    engine.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countOf(err, RtMidiPort::kFailurePrefix), kRestarts) << err;
}

INSTANTIATE_TEST_SUITE_P(Restarts, RtMidiPortJackRestartTest,
                         testing::Values(RestartCase{"PortAlone", false, false},
                                         RestartCase{"OthersOpenMeanwhile", true, false},
                                         RestartCase{"WithTheAudioEngine", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace padloom::midi
