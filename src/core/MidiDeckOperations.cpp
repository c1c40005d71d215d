// The deck operations in controller mode: notes for buttons, commands and the platter touch,
// control changes for positions, relative jog messages for platter movement.
#include "core/MidiDeckOperations.h"

#include "core/AppModel.h"
#include "core/ControllerMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace padloom {
namespace {

constexpr int kMaxTicksPerMessage = 63;
constexpr std::uint8_t kNoteOnVelocity = 127;
constexpr std::uint8_t kJogCentre = 64; // a relative jog value: 64 + ticks

} // namespace

void MidiDeckOperations::activate() {
    for (int d = 0; d < 2; ++d) {
        Deck& D = model_.deck(d);
        if (D.playing || D.cuePreview) {
            D.playing = false;
            D.cuePreview = false;
            D.hotCuePreview.reset();
            D.shared.playing.store(false, kRelaxed);
        }
    }
    model_.mixer().master().gain.store(0.0f, kRelaxed);
    for (const auto id : AppModel::continuousControls)
        controlMoved(id);
}

void MidiDeckOperations::controlMoved(ControlID id) {
    const auto number = ControllerMap::controlNumber(id);
    if (!number) return;
    model_.midi().position(ControllerMap::channel(id), *number, model_.value(id), false);
}

void MidiDeckOperations::sendNote(bool on, int channel, std::uint8_t note) {
    const auto status = static_cast<std::uint8_t>(
        (on ? ControllerMap::kNoteOn : ControllerMap::kNoteOff) | (channel & 0x0F));
    model_.midi().send(status, note, on ? kNoteOnVelocity : 0);
}

void MidiDeckOperations::buttonDown(ControlID id) {
    const auto note = ControllerMap::buttonNote(id);
    if (!note) return;
    held_.insert(id);
    sendNote(true, id.deck, *note);
}

void MidiDeckOperations::buttonUp(ControlID id) {
    // Only a button whose note-on went out in this mode gets its note-off.
    const auto note = ControllerMap::buttonNote(id);
    if (!note || held_.erase(id) == 0) return;
    sendNote(false, id.deck, *note);
}

void MidiDeckOperations::extra(Extra kind, int d, double) {
    // The mapping acts on the press; the release follows at once.
    const auto note = ControllerMap::extraNote(kind);
    sendNote(true, d, note);
    sendNote(false, d, note);
}

void MidiDeckOperations::hotCueDown(int d, int slot) {
    const auto note = ControllerMap::hotCueNote(slot);
    if (!note) return;
    // The mapping acts on both edges: a stopped deck previews while the note is held.
    heldHotCues_.insert({d, slot});
    sendNote(true, d, *note);
}

void MidiDeckOperations::hotCueUp(int d, int slot) {
    const auto note = ControllerMap::hotCueNote(slot);
    if (!note || heldHotCues_.erase({d, slot}) == 0) return;
    sendNote(false, d, *note);
}

void MidiDeckOperations::hotCueClear(int d, int slot) {
    const auto note = ControllerMap::hotCueClearNote(slot);
    if (!note) return;
    sendNote(true, d, *note);
    sendNote(false, d, *note);
}

void MidiDeckOperations::scratchBegin(int d) {
    model_.deck(d).scratching = true;
    sendNote(true, d, ControllerMap::kPlatterTouchNote);
}

void MidiDeckOperations::scratchMove(int d, double seconds, double) {
    sendJog(d, seconds / AppModel::kPlatterSecondsPerTurn, ControllerMap::kScratchJogCC);
}

void MidiDeckOperations::scratchEnd(int d) {
    sendNote(false, d, ControllerMap::kPlatterTouchNote);
}

void MidiDeckOperations::bend(int d, double angle, double) {
    sendJog(d, angle / (2 * std::numbers::pi), ControllerMap::kBendJogCC);
}

void MidiDeckOperations::sendJog(int d, double turns, std::uint8_t number) {
    Deck& D = model_.deck(d);
    D.controllerAngle += turns * 2 * std::numbers::pi;
    const double c = turns * AppModel::kJogTicksPerTurn + D.tickRemainder;
    // A runaway value (a huge drag) must not turn into millions of messages; a message
    // carries at most 63 ticks, so the total is bounded by a few platter turns' worth.
    const double limited = std::clamp(c, -1e6, 1e6);
    auto n = static_cast<long long>(std::trunc(limited));
    D.tickRemainder = limited - static_cast<double>(n);
    while (n != 0) {
        const long long step = std::clamp<long long>(n, -kMaxTicksPerMessage, kMaxTicksPerMessage);
        model_.midi().send(static_cast<std::uint8_t>(ControllerMap::kControlChange | (d & 0x0F)),
                           number, static_cast<std::uint8_t>(kJogCentre + step));
        n -= step;
    }
}

} // namespace padloom
