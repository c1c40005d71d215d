// Deck buttons, seeking, cue and loops, and their controller-mode notes.
#include "core/AppModel.h"
#include "core/ControllerMap.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

constexpr double kEndRestartWindow = 0.05; // play this close to the end restarts from 0
constexpr double kMinLoopSeconds = 0.005;  // shorter loops are not engaged
constexpr double kMinLoopBeats = 0.125;
constexpr double kMaxLoopBeats = 32;

} // namespace

void AppModel::seek(int d, double t) {
    Deck& D = deck(d);
    if (!D.track || std::isnan(t)) return;
    const double target = std::clamp(t, 0.0, D.duration());
    D.shared.seekPos.store(target, kRelaxed);
    D.shared.seekSeq.fetch_add(1, kRelease);
    D.pos = target;
}

void AppModel::togglePlay(int d) {
    Deck& D = deck(d);
    if (!D.track) return;
    if (D.cuePreview) {
        D.cuePreview = false;
        D.playing = true;
    } else if (D.playing) {
        D.playing = false;
    } else {
        if (D.pos >= D.duration() - kEndRestartWindow) seek(d, 0);
        D.playing = true;
        if (D.sync && quantize) alignPhase(d);
    }
    D.shared.ended.store(false, kRelaxed);
    D.shared.playing.store(D.playing, kRelaxed);
}

void AppModel::cueDown(int d) {
    Deck& D = deck(d);
    if (!D.track) return;
    if (D.playing) {
        D.playing = false;
        D.shared.playing.store(false, kRelaxed);
        seek(d, D.cuePos);
    } else if (std::abs(D.pos - D.cuePos) < kAtCueTolerance) {
        D.cuePreview = true;
        D.shared.playing.store(true, kRelaxed);
    } else {
        D.cuePos = D.pos;
    }
}

void AppModel::toggleLoop(int d) {
    Deck& D = deck(d);
    if (!D.track) return;
    if (D.loopOn) {
        D.loopOn = false;
        D.shared.loopOn.store(false, kRelaxed);
        return;
    }
    double a = D.pos;
    if (quantize && D.bpm()) {
        const double beat = D.beatLength();
        a = D.wave->firstBeat + beat * std::round((D.pos - D.wave->firstBeat) / beat);
    }
    if (a < 0) a += D.beatLength();
    D.loopIn = std::min(a, std::max(D.duration() - kEndRestartWindow, 0.0));
    applyLoop(d);
}

void AppModel::applyLoop(int d) {
    Deck& D = deck(d);
    const double out = D.loopOut();
    if (!(out - D.loopIn > kMinLoopSeconds)) return;
    D.shared.loopIn.store(D.loopIn, kRelaxed);
    D.shared.loopOut.store(out, kRelaxed);
    D.shared.loopOn.store(true, kRelaxed);
    D.loopOn = true;
    if (D.pos >= out) seek(d, D.loopIn + std::fmod(D.pos - D.loopIn, out - D.loopIn));
}

void AppModel::sendNote(bool on, int channel, std::uint8_t note) {
    const auto status = static_cast<std::uint8_t>((on ? ControllerMap::kNoteOn : ControllerMap::kNoteOff) |
                                                  (channel & 0x0F));
    midi_.send(status, note, on ? 127 : 0);
}

void AppModel::buttonDown(ControlID id) {
    if (controllerMode_) {
        const auto note = ControllerMap::buttonNote(id);
        if (!note) return;
        heldButtons.insert(id);
        sendNote(true, id.deck, *note);
        return;
    }
    switch (id.kind) {
    case ControlID::Kind::play: togglePlay(id.deck); break;
    case ControlID::Kind::cue: cueDown(id.deck); break;
    case ControlID::Kind::sync: toggleSync(id.deck); break;
    case ControlID::Kind::loop: toggleLoop(id.deck); break;
    default: break;
    }
}

void AppModel::buttonUp(ControlID id) {
    if (controllerMode_) {
        const auto note = ControllerMap::buttonNote(id);
        if (!note || heldButtons.erase(id) == 0) return;
        sendNote(false, id.deck, *note);
        return;
    }
    if (id.kind != ControlID::Kind::cue) return;
    Deck& D = deck(id.deck);
    if (!D.cuePreview) return;
    D.cuePreview = false;
    D.shared.playing.store(false, kRelaxed);
    seek(id.deck, D.cuePos);
}

void AppModel::extra(Extra kind, int d, double beats) {
    if (controllerMode_) {
        const auto note = ControllerMap::extraNote(kind);
        sendNote(true, d, note);
        sendNote(false, d, note);
        return;
    }
    Deck& D = deck(d);
    switch (kind) {
    case Extra::halveLoop:
    case Extra::doubleLoop:
        D.loopBeats = std::clamp(D.loopBeats * (kind == Extra::halveLoop ? 0.5 : 2.0),
                                 kMinLoopBeats, kMaxLoopBeats);
        if (D.loopOn) applyLoop(d);
        break;
    case Extra::jumpBack:
    case Extra::jumpForward:
        if (!D.track || !std::isfinite(beats)) return;
        seek(d, D.pos + (kind == Extra::jumpBack ? -beats : beats) * D.beatLength());
        break;
    case Extra::loadTrack: break;
    case Extra::keylock:
        D.keylock = !D.keylock;
        D.shared.keylock.store(D.keylock, kRelaxed);
        break;
    }
}

} // namespace padloom

namespace padloom {

void AppModel::sendControl(ControlID id) {
    const auto number = ControllerMap::controlNumber(id);
    if (!number) return;
    midi_.position(ControllerMap::channel(id), *number, value(id), false);
}

} // namespace padloom
