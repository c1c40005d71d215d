// MIDI port names split into client and port, and the MIDI system chosen in the order set.
#include "midi/MidiPortName.h"
#include "core/MIDIOut.h"
#include "midi/RtMidiPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace padloom::midi {
namespace {

struct NameCase {
    const char* listed;
    const char* client;
    const char* port;
    bool through;
    bool padloom;
};

TEST(MidiPortNameTest, ListedNamesSplitIntoClientAndPort) {
    const NameCase cases[] = {
        // ALSA, as RtMidi lists it: "client:port client-id:port-id"
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through", "Midi Through Port-0", true,
         false},
        {"Padloom:Padloom 128:0", "Padloom", "Padloom", false, true},
        {"Padloom:Padloom to IAC 129:0", "Padloom", "Padloom to IAC", false, false},
        {"Mixxx:Padloom in 130:1", "Mixxx", "Padloom in", false, false},
        // JACK: "client:port", renamed clients included
        {"Padloom:Padloom", "Padloom", "Padloom", false, true},
        {"Padloom-01:Padloom", "Padloom-01", "Padloom", false, true},
        {"Padloom self-test:in", "Padloom self-test", "in", false, false},
        // a bridged through port on JACK is another client's, not the sequencer's
        {"a2j:Midi Through [14] (capture): Midi Through Port-0", "a2j",
         "Midi Through [14] (capture): Midi Through Port-0", false, false},
        // a trailing word that is not an address stays part of the name
        {"Synth:Out 1", "Synth", "Out 1", false, false},
        {"Synth:Out 1:2x", "Synth", "Out 1:2x", false, false},
        {"Padloom", "", "Padloom", false, true},
    };
    for (const auto& c : cases) {
        const auto name = MidiPortName::parse(c.listed);
        EXPECT_EQ(name.client, c.client) << c.listed;
        EXPECT_EQ(name.port, c.port) << c.listed;
        EXPECT_EQ(isThroughBus(c.listed), c.through) << c.listed;
        EXPECT_EQ(isPadloomSource(c.listed), c.padloom) << c.listed;
    }
}

TEST(RtMidiPortTest, ApiOrderFollowsTheSetting) {
    using V = std::vector<RtMidi::Api>;
    EXPECT_EQ(RtMidiPort::apiOrder(""), (V{RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}));
    EXPECT_EQ(RtMidiPort::apiOrder("jack"), (V{RtMidi::UNIX_JACK}));
    EXPECT_EQ(RtMidiPort::apiOrder("alsa"), (V{RtMidi::LINUX_ALSA}));
    EXPECT_EQ(RtMidiPort::apiOrder("pipewire"), (V{RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK}));
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(RtMidiPortTest, NoPortWithoutAMidiSystemAndTheModelRunsOnLocally) {
    ScopedEnv server("JACK_DEFAULT_SERVER", "padloom-no-such-server");
    ScopedEnv noStart("JACK_NO_START_SERVER", "1");
    auto port = RtMidiPort::create({RtMidi::UNIX_JACK});
    EXPECT_EQ(port, nullptr);

    MIDIOut out(std::move(port));
    EXPECT_FALSE(out.isOpen());
    std::vector<std::array<std::uint8_t, 3>> seen;
    out.onSend = [&](const std::array<std::uint8_t, 3>& m) { seen.push_back(m); };
    out.send(0x90, 0x0B, 0x7F);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (std::array<std::uint8_t, 3>{0x90, 0x0B, 0x7F}));
}

} // namespace
} // namespace padloom::midi
