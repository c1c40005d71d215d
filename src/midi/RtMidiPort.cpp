#include "midi/RtMidiPort.h"

#include "midi/JackMidiSource.h"
#include "midi/MidiPortName.h"
#include "midi/QuietStream.h"
#include "midi/SequencerWatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include <unistd.h>

namespace padloom::midi {
namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

struct RtMidiPort::Endpoint {
    std::unique_ptr<RtMidiOut> out;
    std::string bus; ///< the through port this endpoint is connected to; empty for the source
    bool failed = false;
    std::string error; ///< what the last failure said

    static void onError(RtMidiError::Type type, const std::string& text, void* user) {
        // A full JACK ring buffer comes as a warning, but the message is dropped: the server
        // has stopped taking them.
        const bool dropped = text.find("ringbuffer full") != std::string::npos;
        if ((type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) && !dropped) return;
        auto* self = static_cast<Endpoint*>(user);
        self->failed = true;
        self->error = text;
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

struct RtMidiPort::Listener {
    std::unique_ptr<RtMidiIn> in;
    MidiInbox inbox;
    bool failed = false;

    static void onError(RtMidiError::Type type, const std::string&, void* user) {
        if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
        static_cast<Listener*>(user)->failed = true;
    }
    // RtMidi's input thread; the ring takes the bytes without waiting.
    static void onMessage(double, std::vector<unsigned char>* message, void* user) {
        if (message) static_cast<Listener*>(user)->inbox.push(message->data(), message->size());
    }
};

std::vector<RtMidi::Api> RtMidiPort::apiOrder(std::string_view setting) {
    if (setting == "jack") return {RtMidi::UNIX_JACK};
    if (setting == "alsa") return {RtMidi::LINUX_ALSA};
    return {RtMidi::LINUX_ALSA, RtMidi::UNIX_JACK};
}

std::unique_ptr<RtMidiPort> RtMidiPort::create(std::string* why) {
    const char* setting = std::getenv("PADLOOM_MIDI_API");
    return create(apiOrder(setting ? setting : ""), why);
}

std::unique_ptr<RtMidiPort::Endpoint> RtMidiPort::openSource(RtMidi::Api api) {
    auto source = Endpoint::make(api);
    if (!source) return nullptr;
    // RtMidi's isPortOpen() stays false for a virtual port that opened fine, so the error
    // callback is the only reliable verdict.
    source->out->openVirtualPort(std::string(kPortName));
    if (source->failed) return nullptr;
    return source;
}

std::unique_ptr<RtMidiPort::Listener> RtMidiPort::openListener(RtMidi::Api api) {
    auto l = std::make_unique<Listener>();
    try {
        QuietStream quiet(std::cerr);
        l->in = std::make_unique<RtMidiIn>(api, std::string(kPortName), MidiInbox::kCapacity);
    } catch (const RtMidiError&) {
        return nullptr;
    }
    l->in->setErrorCallback(&Listener::onError, l.get());
    l->in->setCallback(&Listener::onMessage, l.get());
    l->in->openVirtualPort(std::string(kPortName));
    if (l->failed) return nullptr;
    return l;
}

std::unique_ptr<RtMidiPort> RtMidiPort::create(const std::vector<RtMidi::Api>& apis,
                                               std::string* why) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    std::string failures;
    const auto failed = [&failures](const char* what) {
        failures += (failures.empty() ? "" : ", ") + std::string(what);
    };
    for (const auto api : apis) {
        if (api == RtMidi::UNIX_JACK) {
            if (auto jack = JackMidiSource::open())
                return std::unique_ptr<RtMidiPort>(new RtMidiPort(api, nullptr, std::move(jack)));
            failed("no JACK server");
            continue;
        }
        if (std::find(compiled.begin(), compiled.end(), api) == compiled.end()) {
            failed("no ALSA support in RtMidi");
            continue;
        }
        if (auto source = openSource(api))
            return std::unique_ptr<RtMidiPort>(new RtMidiPort(api, std::move(source), nullptr));
        failed(::access(kSequencerDevice, F_OK) != 0 ? "no ALSA sequencer"
                                                     : "the ALSA sequencer refused the port");
    }
    if (why) *why = failures;
    return nullptr;
}

RtMidiPort::RtMidiPort(RtMidi::Api api, std::unique_ptr<Endpoint> source, std::unique_ptr<JackMidiSource> jack)
    : api_(api), source_(std::move(source)), jack_(std::move(jack)) {
    if (api_ == RtMidi::LINUX_ALSA) {
        watch_ = SequencerWatch::open();
        listener_ = openListener(api_);
    }
    resolveBuses();
}

RtMidiPort::~RtMidiPort() {
    buses_.clear();
    listener_.reset();
    source_.reset();
    jack_.reset();
}

bool RtMidiPort::send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
    if (failing_) tryReopen();
    if (failing_) return false;
    const unsigned char message[3] = {status, d1, d2};
    if (jack_) {
        if (jack_->send(message, sizeof message)) return true;
        sendFailed(jack_->alive() ? "the JACK server is not taking messages" : "the JACK server went away");
        return false;
    }
    source_->out->sendMessage(message, sizeof message);
    if (source_->failed) {
        sendFailed(source_->error);
        return false;
    }
    if (watch_ && watch_->changed()) resolveBuses();
    sendToBuses(message);
    return true;
}

void RtMidiPort::keepAlive() {
    if (!failing_ && jack_ && !jack_->alive()) sendFailed("the JACK server went away");
    if (failing_) tryReopen();
}

void RtMidiPort::sendFailed(const std::string& what) {
    failing_ = true;
    nextReopen_ = steadySeconds() + kReopenSeconds;
    if (reported_) return;
    reported_ = true;
    std::fprintf(stderr, "%s%s; reopening the \"%s\" port\n", kFailurePrefix,
                 what.empty() ? "unknown error" : what.c_str(), std::string(kPortName).c_str());
}

void RtMidiPort::tryReopen() {
    const double now = steadySeconds();
    if (now < nextReopen_) return;
    nextReopen_ = now + kReopenSeconds;
    buses_.clear();
    droppedBefore_ = receiveDropped();
    // The old client goes before its successor takes the same name.
    source_.reset();
    listener_.reset();
    jack_.reset();
    if (api_ == RtMidi::UNIX_JACK) {
        jack_ = JackMidiSource::open();
        if (!jack_) return;
    } else {
        source_ = openSource(api_);
        if (!source_) return;
        listener_ = openListener(api_);
    }
    failing_ = false;
    reported_ = false; // a later failure is news again
    resolveBuses();
}

std::size_t RtMidiPort::receive(MidiEvent* out, std::size_t max) {
    if (failing_) tryReopen();
    else if (jack_ && !jack_->alive()) sendFailed("the JACK server went away");
    if (failing_) return 0;
    if (jack_) return jack_->receive(out, max);
    return listener_ ? listener_->inbox.take(out, max) : 0;
}

std::uint64_t RtMidiPort::receiveDropped() const {
    if (jack_) return droppedBefore_ + jack_->receiveDropped();
    return droppedBefore_ + (listener_ ? listener_->inbox.dropped() : 0);
}

std::string RtMidiPort::peerName() {
    // RtMidi does not list who writes to a virtual destination; JACK does.
    return jack_ ? jack_->peerName() : std::string();
}

std::vector<std::string> RtMidiPort::connectedBuses() const {
    std::vector<std::string> names;
    for (const auto& b : buses_) names.push_back(b->bus);
    return names;
}

std::vector<std::string> RtMidiPort::throughBuses() {
    std::vector<std::string> names;
    if (api_ != RtMidi::LINUX_ALSA || !source_) return names;
    const unsigned count = source_->out->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
        auto name = source_->out->getPortName(i);
        if (isThroughBus(name)) names.push_back(std::move(name));
    }
    return names;
}

void RtMidiPort::resolveBuses() {
    buses_.clear();
    if (api_ != RtMidi::LINUX_ALSA || !source_) return;
    for (const auto& name : throughBuses()) {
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
    }
}

void RtMidiPort::sendToBuses(const unsigned char* message) {
    // A bus that fails is dropped until the sequencer announces a change: rebuilding it for
    // every message would only fail again.
    std::erase_if(buses_, [&](const auto& b) {
        b->out->sendMessage(message, 3);
        return b->failed;
    });
}

} // namespace padloom::midi
