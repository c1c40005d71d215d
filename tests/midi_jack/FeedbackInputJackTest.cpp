// The MIDI input on the private JACK server: order, sender, flood limit, return after a restart.
#include "core/MidiInbox.h"
#include "midi/MidiPortName.h"
#include "midi/RtMidiPort.h"
#include "support/JackMidiWriter.h"
#include "support/PrivateJackServer.h"
#include "support/WaitUntil.h"

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace padloom::midi {
namespace {

const std::string kInput = std::string(kPortName) + ":" + std::string(kInputPortName);

// Takes what the port received until `n` events are in (the deadline only guards a hang).
std::vector<MidiEvent> receiveAtLeast(RtMidiPort& port, std::size_t n) {
    std::vector<MidiEvent> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    MidiEvent batch[64];
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
        const std::size_t k = port.receive(batch, 64);
        got.insert(got.end(), batch, batch + k);
        if (k == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

TEST(FeedbackInputJackTest, WhatAnotherProgramWritesArrivesInOrderAndNamesItsSender) {
    auto port = RtMidiPort::create({RtMidi::UNIX_JACK});
    ASSERT_NE(port, nullptr) << "no JACK server";
    EXPECT_TRUE(port->knowsPeers());
    auto writer = std::make_unique<test::JackMidiWriter>("Mixxx");
    test::JackMidiWriter& mixxx = *writer;
    ASSERT_TRUE(mixxx.ok());
    EXPECT_EQ(port->peerName(), "") << "nothing is connected yet";
    ASSERT_TRUE(mixxx.connectTo(kInput)) << kInput << " is missing";
    EXPECT_EQ(port->peerName(), mixxx.portName());

    const std::vector<std::vector<std::uint8_t>> sent{
        {0x90, 11, 127}, {0xB0, 23, 64}, {0xB0, 55, 0}, {0xF0, 0x7D, 1, 2, 3, 0xF7}, {0xB1}, {0x80, 11, 0}};
    for (const auto& e : sent) ASSERT_TRUE(mixxx.send(e));
    const auto got = receiveAtLeast(*port, sent.size());
    ASSERT_EQ(got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(got[i].size, sent[i].size()) << i;
        for (std::size_t b = 0; b < 3; ++b)
            EXPECT_EQ(got[i].bytes[b], b < sent[i].size() ? sent[i][b] : 0) << i << " byte " << b;
    }
    EXPECT_EQ(port->receiveDropped(), 0u);
    // The program quits: its connection goes with it.
    writer.reset();
    EXPECT_EQ(port->peerName(), "");
}

TEST(FeedbackInputJackTest, AFloodTheMainThreadDoesNotTakeIsCutAtTheRingAndCounted) {
    auto port = RtMidiPort::create({RtMidi::UNIX_JACK});
    ASSERT_NE(port, nullptr) << "no JACK server";
    test::JackMidiWriter mixxx("Mixxx flood");
    ASSERT_TRUE(mixxx.ok());
    ASSERT_TRUE(mixxx.connectTo(kInput));
    const std::size_t extra = 1000;
    for (std::size_t k = 0; k < MidiInbox::kCapacity + extra; ++k)
        ASSERT_TRUE(mixxx.send({0xB0, 23, static_cast<std::uint8_t>(k & 0x7F)}));
    ASSERT_TRUE(mixxx.drained());
    const auto got = receiveAtLeast(*port, MidiInbox::kCapacity);
    EXPECT_EQ(got.size(), MidiInbox::kCapacity);
    EXPECT_EQ(port->receiveDropped(), extra) << "what did not fit must be counted";
    EXPECT_EQ(got.back().bytes[2], (MidiInbox::kCapacity - 1) & 0x7F) << "the oldest are kept, in order";
    // With room again, new answers come in.
    ASSERT_TRUE(mixxx.send({0x90, 11, 127}));
    const auto after = receiveAtLeast(*port, 1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].bytes[0], 0x90);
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

// Receives as the main thread does, a frame at a time, until `done`; false at the guard.
template <class F> bool receiveUntil(RtMidiPort& port, F done) {
    MidiEvent batch[64];
    return test::waitUntil(
        [&] {
            if (done()) return true;
            port.receive(batch, 64);
            return false;
        },
        std::chrono::milliseconds(16));
}

// A Padloom in controller mode that only listens (the user touches nothing) still notices a
// server that was killed, and its input is back for the DJ software on the new server.
TEST(FeedbackInputJackTest, AListeningPortComesBackAfterTheServerRestarts) {
    // The restart tests' server: same name, so the registry keeps one entry for it.
    const std::string name = test::PrivateJackServer::namedAfterBuild("restart");
    ASSERT_FALSE(name.empty());
    DefaultServer pointAt(name);
    test::PrivateJackServer server(name);
    ASSERT_TRUE(server.start());
    testing::internal::CaptureStderr();
    auto port = RtMidiPort::create({RtMidi::UNIX_JACK});
    ASSERT_NE(port, nullptr);
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            test::JackMidiWriter mixxx("Mixxx");
            ASSERT_TRUE(mixxx.ok());
            ASSERT_TRUE(mixxx.connectTo(kInput));
            ASSERT_TRUE(mixxx.send({0x90, 11, static_cast<std::uint8_t>(cycle + 1)}));
            const auto got = receiveAtLeast(*port, 1);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].bytes[2], cycle + 1);
        }
        if (cycle == 1) break;
        server.stop(SIGKILL);
        ASSERT_TRUE(receiveUntil(*port, [&] { return port->failing(); })) << "the loss went unnoticed";
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(receiveUntil(*port, [&] { return !port->failing(); })) << "the input never came back";
    }
    port.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(RtMidiPort::kFailurePrefix), std::string::npos) << err;
}

} // namespace
} // namespace padloom::midi
