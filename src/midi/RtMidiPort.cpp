#include "midi/RtMidiPort.h"

#include "midi/MidiPortName.h"
#include "midi/QuietStream.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace padloom::midi {

struct RtMidiPort::Endpoint {
    std::unique_ptr<RtMidiOut> out;
    std::string bus; ///< the through port this endpoint is connected to; empty for the source
    bool failed = false;

    static void onError(RtMidiError::Type type, const std::string&, void* user) {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
        static_cast<Endpoint*>(user)->failed = true;
    }

    // RtMidi's constructors throw when the system is missing (no sequencer device); after
    // that the callback takes every error.
    static std::unique_ptr<Endpoint> make(RtMidi::Api api) {
        auto e = std::make_unique<Endpoint>();
        try {
            QuietStream quiet(std::cerr);
            e->out = std::make_unique<RtMidiOut>(api, std::string(kPortName));
        } catch (const RtMidiError&) {
            return nullptr;
        }
        e->out->setErrorCallback(&Endpoint::onError, e.get());
        return e;
    }
};

std::vector<RtMidi::Api> RtMidiPort::apiOrder(std::string_view setting) {
    if (setting == "jack") return {RtMidi::UNIX_JACK};
    if (setting == "alsa") return {RtMidi::LINUX_ALSA};
    return {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};
}

std::unique_ptr<RtMidiPort> RtMidiPort::create() {
    const char* setting = std::getenv("PADLOOM_MIDI_API");
    return create(apiOrder(setting ? setting : ""));
}

std::unique_ptr<RtMidiPort> RtMidiPort::create(const std::vector<RtMidi::Api>& apis) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    for (const auto api : apis) {
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) continue;
        auto source = Endpoint::make(api);
        if (!source) continue;
        // RtMidi's isPortOpen() stays false for a virtual port that opened fine, so the
        // error callback is the only reliable verdict.
        source->out->openVirtualPort(std::string(kPortName));
        if (source->failed) continue;
        return std::unique_ptr<RtMidiPort>(new RtMidiPort(api, std::move(source)));
    }
    return nullptr;
}

RtMidiPort::RtMidiPort(RtMidi::Api api, std::unique_ptr<Endpoint> source)
    : api_(api), source_(std::move(source)) {}

RtMidiPort::~RtMidiPort() {
    buses_.clear();
    source_.reset();
}

void RtMidiPort::send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    const unsigned char message[3] = {status, d1, d2};
    source_->out->sendMessage(message, sizeof message);
    sendToBuses(message);
}

std::vector<std::string> RtMidiPort::throughBuses() {
    std::vector<std::string> names;
    if (api_ != RtMidi::LINUX_ALSA) return names;
    const unsigned count = source_->out->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        auto name = source_->out->getPortName(i);
        if (isThroughBus(name)) names.push_back(std::move(name));
    }
    return names;
}

void RtMidiPort::sendToBuses(const unsigned char* message) {
    if (api_ != RtMidi::LINUX_ALSA) return;
    // Buses come and go while we run (a module loaded, a client restarted), so the list is
    // read for every message; connections to buses that vanished are dropped.
    const auto online = throughBuses();
    std::erase_if(buses_, [&](const auto& b) {
        return std::find(online.begin(), online.end(), b->bus) == online.end();
    });
    for (const auto& name : online) {
        auto it = std::find_if(buses_.begin(), buses_.end(),
                               [&](const auto& b) { return b->bus == name; });
        if (it == buses_.end()) {
            auto bus = Endpoint::make(api_);
            if (!bus) continue;
            const unsigned count = bus->out->getPortCount();
            for (unsigned i = 0; i < count; ++i) {
                if (bus->out->getPortName(i) == name) {
                    bus->out->openPort(i, std::string(kBusPortName));
                    break;
                }
            }
            if (bus->failed || !bus->out->isPortOpen()) continue;
            bus->bus = name;
            buses_.push_back(std::move(bus));
            it = std::prev(buses_.end());
        }
        (*it)->out->sendMessage(message, 3);
    }
}

} // namespace padloom::midi
