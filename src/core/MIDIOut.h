#pragma once

#include "core/MidiSink.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace padloom {

/// The program's MIDI output. Every message is first reported to `onSend`, then emitted on
/// the platform port when one was created; without a port, controller mode still works
/// locally and only the hook sees the messages.
class MIDIOut {
public:
    /// No platform port: sending only calls `onSend`.
    MIDIOut() = default;
    /// Sends through `port` as well; a null port behaves as no port.
    explicit MIDIOut(std::unique_ptr<MidiSink> port) : port_(std::move(port)) {}

    /// Whether a platform port exists.
    bool isOpen() const { return port_ != nullptr; }
    /// Closes the platform port; later sends only call `onSend`. main thread only
    void close() { port_.reset(); }
    /// Sends one message: the hook first, then the port; true when the port took it.
    /// main thread only
    bool send(std::uint8_t status, std::uint8_t d1, std::uint8_t d2);
    /// A control value as one 7-bit control change, or with `fine` as a 14-bit pair
    /// (most significant part on `number`, least on `number` + 32).
    void position(int channel, std::uint8_t number, double value, bool fine);
    /// The port's received events (none without a port); see `MidiSink::receive`.
    std::size_t receive(MidiEvent* out, std::size_t max) { return port_ ? port_->receive(out, max) : 0; }
    /// The port's count of received events it had to drop.
    std::uint64_t receiveDropped() const { return port_ ? port_->receiveDropped() : 0; }
    /// The program answering on the port's input; empty when unknown or without a port.
    std::string peerName() { return port_ ? port_->peerName() : std::string(); }
    /// Whether the port can tell who is connected to its input.
    bool knowsPeers() const { return port_ && port_->knowsPeers(); }

    std::function<void(const std::array<std::uint8_t, 3>&)> onSend;
    /// Called after a message left through the port (never without one).
    std::function<void()> onSent;
    /// Why no port exists, as the platform said when it failed to open one.
    std::string missingReason;

private:
    std::unique_ptr<MidiSink> port_;
};

} // namespace padloom
