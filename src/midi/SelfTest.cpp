#include "midi/SelfTest.h"

#include "core/MIDIOut.h"
#include "midi/MidiPortName.h"
#include "midi/QuietStream.h"
#include "midi/RtMidiPort.h"

#include <RtMidi.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

namespace padloom::midi {

namespace {

constexpr std::uint32_t kLow24 = 0xFFFFFF;
constexpr auto kDeliveryWait = std::chrono::milliseconds(400);
constexpr const char* kSelfTestClient = "Padloom self-test";

// Filled on RtMidi's input thread, read on the main thread.
struct Received {
    std::mutex lock;
    std::vector<std::uint32_t> words;
};

void onMessage(double, std::vector<unsigned char>* message, void* user) {
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        word = (word << 8) | (i < message->size() ? (*message)[i] : 0u);
    }
    auto* received = static_cast<Received*>(user);
    std::lock_guard guard(received->lock);
    received->words.push_back(word);
}

void ignoreError(RtMidiError::Type, const std::string&, void*) {}

std::unique_ptr<RtMidiIn> makeInput(RtMidi::Api api) {
    try {
        QuietStream quiet(std::cerr);
        auto in = std::make_unique<RtMidiIn>(api, kSelfTestClient);
        in->setErrorCallback(&ignoreError, nullptr);
        return in;
    } catch (const RtMidiError&) {
        return nullptr;
    }
}

// RtMidi connects one input to one source, so each Padloom source found (ours, and any
// other running copy's) gets its own input; all of them feed the same list.
bool connectToPadloomSources(RtMidi::Api api, Received& received,
                             std::vector<std::unique_ptr<RtMidiIn>>& inputs) {
    auto lister = makeInput(api);
    if (!lister) return false;
    std::vector<std::string> sources;
    const unsigned count = lister->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        auto name = lister->getPortName(i);
        if (isPadloomSource(name)) sources.push_back(std::move(name));
    }
    bool connected = false;
    for (const auto& source : sources) {
        auto in = inputs.empty() && lister ? std::move(lister) : makeInput(api);
        if (!in) continue;
        in->setCallback(&onMessage, &received);
        const unsigned n = in->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            if (in->getPortName(i) == source) {
                in->openPort(i, "in");
                connected = true;
                break;
            }
        }
        inputs.push_back(std::move(in));
    }
    return connected;
}

} // namespace

const std::vector<std::uint32_t>& selfTestExpected() {
    static const std::vector<std::uint32_t> expected{0x900B7F, 0xB11440, 0xB13400, 0xB0223D};
    return expected;
}

std::string receivedLine(const std::vector<std::uint32_t>& words) {
    std::string line = "received:";
    line += ' ';
    for (std::size_t i = 0; i < words.size(); ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", static_cast<unsigned>(words[i] & kLow24));
        if (i > 0) line += ' ';
        line += hex;
    }
    return line;
}

bool selfTestPassed(bool connected, const std::vector<std::uint32_t>& words) {
    const auto& expected = selfTestExpected();
    if (!connected || words.size() != expected.size()) return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if ((words[i] & kLow24) != expected[i]) return false;
    }
    return true;
}

bool selfTest(std::ostream& out) {
    auto port = RtMidiPort::create();
    if (!port) {
        out << "could not create the virtual MIDI port" << std::endl;
        return false;
    }
    RtMidiPort& platform = *port;
    MIDIOut midi(std::move(port));

    Received received;
    std::vector<std::unique_ptr<RtMidiIn>> inputs;
    const bool connected = connectToPadloomSources(platform.api(), received, inputs);
    out << "port \"Padloom\" visible to other apps: " << (connected ? "true" : "false")
        << std::endl;

    const auto buses = platform.throughBuses().size();
    if (buses > 0) {
        out << "also sending to " << buses << " IAC Driver bus(es)" << std::endl;
    } else {
        out << "IAC Driver is off (only needed for software that ignores virtual ports)"
            << std::endl;
    }

    midi.send(0x90, 0x0B, 0x7F);
    midi.position(1, 20, 0.5, true);
    midi.send(0xB0, 34, 61);
    std::this_thread::sleep_for(kDeliveryWait);

    std::vector<std::uint32_t> words;
    {
        std::lock_guard guard(received.lock);
        words = received.words;
    }
    out << receivedLine(words) << std::endl;
    // The inputs stop delivering before `received` goes out of scope.
    inputs.clear();
    return selfTestPassed(connected, words);
}

} // namespace padloom::midi
