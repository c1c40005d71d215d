// The deck operations on the local engine: transport, cue, loops, beat jumps, key lock, and
// the platter's scratching and bends.
#include "core/LocalDeckOperations.h"

#include "core/AppModel.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

constexpr double kEndRestartWindow = 0.05; // play this close to the end restarts from 0
constexpr double kMinLoopSeconds = 0.005;  // shorter loops are not engaged
constexpr double kMinLoopBeats = 0.125;
constexpr double kMaxLoopBeats = 32;

constexpr double kMinMeasurableDt = 0.0005; // shorter intervals keep the last velocity
constexpr double kMaxHandSpeed = 40;        // seconds of audio per second
constexpr double kVelocitySmoothing = 0.7;  // weight of the new measurement
constexpr double kMaxBend = 0.3;
constexpr double kSnapDelay = 0.06; // a following deck re-aligns this long after release

} // namespace

void LocalDeckOperations::activate() {
    model_.mixer().master().gain.store(static_cast<float>(model_.masterVolume()), kRelaxed);
}

bool LocalDeckOperations::takesControl(ControlID id) const {
    // Sync holds a following deck's tempo slider.
    return !(id.kind == ControlID::Kind::tempo && model_.isFollowing(id.deck));
}

void LocalDeckOperations::masterVolumeMoved(double volume) {
    model_.mixer().master().gain.store(static_cast<float>(volume), kRelaxed);
}

// ---------------------------------------------------------------------------------------
// Transport, cue and loops

void LocalDeckOperations::togglePlay(int d) {
    Deck& D = model_.deck(d);
    if (!D.track) return;
    if (D.cuePreview) {
        D.cuePreview = false;
        D.hotCuePreview.reset();
        D.playing = true;
    } else if (D.playing) {
        D.playing = false;
    } else {
        if (D.pos >= D.duration() - kEndRestartWindow) model_.seek(d, 0);
        D.playing = true;
        if (D.sync && model_.quantize()) model_.alignPhase(d);
    }
    D.shared.ended.store(false, kRelaxed);
    D.shared.playing.store(D.playing, kRelaxed);
}

void LocalDeckOperations::cueDown(int d) {
    Deck& D = model_.deck(d);
    if (!D.track) return;
    if (D.playing) {
        D.playing = false;
        D.shared.playing.store(false, kRelaxed);
        model_.seek(d, D.cuePos);
    } else if (std::abs(D.pos - D.cuePos) < AppModel::kAtCueTolerance) {
        D.cuePreview = true;
        D.shared.playing.store(true, kRelaxed);
    } else {
        model_.setCuePoint(d, D.pos);
    }
}

void LocalDeckOperations::toggleLoop(int d) {
    Deck& D = model_.deck(d);
    if (!D.track) return;
    if (D.loopOn) {
        D.loopOn = false;
        D.shared.loopOn.store(false, kRelaxed);
        return;
    }
    double a = D.pos;
    if (model_.quantize() && D.bpm()) {
        const double beat = D.beatLength();
        a = D.firstBeat() + beat * std::round((D.pos - D.firstBeat()) / beat);
    }
    if (a < 0) a += D.beatLength();
    D.loopIn = std::min(a, std::max(D.duration() - kEndRestartWindow, 0.0));
    applyLoop(d);
}

void LocalDeckOperations::applyLoop(int d) {
    Deck& D = model_.deck(d);
    const double out = D.loopOut();
    if (!(out - D.loopIn > kMinLoopSeconds)) return;
    D.shared.loopIn.store(D.loopIn, kRelaxed);
    D.shared.loopOut.store(out, kRelaxed);
    D.shared.loopOn.store(true, kRelaxed);
    D.loopOn = true;
    if (D.pos >= out) model_.seek(d, D.loopIn + std::fmod(D.pos - D.loopIn, out - D.loopIn));
}

void LocalDeckOperations::buttonDown(ControlID id) {
    switch (id.kind) {
    case ControlID::Kind::play:
        togglePlay(id.deck);
        break;
    case ControlID::Kind::cue:
        cueDown(id.deck);
        break;
    case ControlID::Kind::sync:
        model_.toggleSync(id.deck);
        break;
    case ControlID::Kind::loop:
        toggleLoop(id.deck);
        break;
    default:
        break;
    }
}

void LocalDeckOperations::buttonUp(ControlID id) {
    // Only the cue button acts on release: it ends a cue preview.
    if (id.kind != ControlID::Kind::cue) return;
    if (!model_.deck(id.deck).cuePreview) return;
    endPreview(id.deck, model_.deck(id.deck).cuePos);
}

void LocalDeckOperations::endPreview(int d, double at) {
    Deck& D = model_.deck(d);
    D.cuePreview = false;
    D.hotCuePreview.reset();
    D.shared.playing.store(false, kRelaxed);
    model_.seek(d, at);
}

void LocalDeckOperations::hotCueDown(int d, int slot) {
    Deck& D = model_.deck(d);
    if (!D.track || slot < 0 || slot >= kHotCueSlots) return;
    const auto& cue = D.hotCues[static_cast<std::size_t>(slot)];
    if (!cue) {
        // Set where the deck is, as the cue point is.
        model_.setHotCue(d, slot, HotCue{D.pos, kHotCueColours[static_cast<std::size_t>(slot)]});
        return;
    }
    model_.seek(d, cue->position);
    if (D.playing) return;
    // A stopped deck plays from the hot cue while it is held, as the cue button previews.
    D.cuePreview = true;
    D.hotCuePreview = slot;
    D.shared.ended.store(false, kRelaxed);
    D.shared.playing.store(true, kRelaxed);
}

void LocalDeckOperations::hotCueUp(int d, int slot) {
    Deck& D = model_.deck(d);
    if (!D.cuePreview || D.hotCuePreview != slot) return;
    const auto& cue = D.hotCues[static_cast<std::size_t>(slot)];
    endPreview(d, cue ? cue->position : D.pos);
}

void LocalDeckOperations::hotCueClear(int d, int slot) {
    Deck& D = model_.deck(d);
    if (slot < 0 || slot >= kHotCueSlots || !D.hotCues[static_cast<std::size_t>(slot)]) return;
    // A preview from the cue being deleted stops where it is.
    if (D.cuePreview && D.hotCuePreview == slot) endPreview(d, D.pos);
    model_.setHotCue(d, slot, std::nullopt);
}

void LocalDeckOperations::engageLoop(int d, double start, double end) {
    Deck& D = model_.deck(d);
    if (!D.track || !(end - start > kMinLoopSeconds)) return;
    D.loopIn = std::clamp(start, 0.0, D.duration());
    D.loopBeats = (end - start) / D.beatLength();
    model_.seek(d, D.loopIn);
    applyLoop(d);
}

void LocalDeckOperations::extra(Extra kind, int d, double beats) {
    Deck& D = model_.deck(d);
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
        model_.seek(d, D.pos + (kind == Extra::jumpBack ? -beats : beats) * D.beatLength());
        break;
    case Extra::loadTrack:
        break;
    case Extra::keylock:
        D.keylock = !D.keylock;
        D.shared.keylock.store(D.keylock, kRelaxed);
        break;
    case Extra::headphoneCue:
        model_.setHeadphoneCue(d, !model_.headphoneCue(d));
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Platter

void LocalDeckOperations::scratchBegin(int d) {
    Deck& D = model_.deck(d);
    if (!D.track) return;
    D.scratching = true;
    D.velocity = 0;
    D.shared.scratchVel.store(0.0, kRelaxed);
    D.shared.scratching.store(true, kRelaxed);
    D.shared.scratchSeq.fetch_add(1, kRelease);
}

void LocalDeckOperations::scratchMove(int d, double seconds, double dt) {
    Deck& D = model_.deck(d);
    DeckShared& S = D.shared;
    S.scratchAccum.store(S.scratchAccum.load(kRelaxed) + seconds, kRelaxed);
    double v = D.velocity;
    if (dt > kMinMeasurableDt) {
        v = std::clamp(seconds / dt, -kMaxHandSpeed, kMaxHandSpeed) * kVelocitySmoothing +
            D.velocity * (1 - kVelocitySmoothing);
        D.velocity = v;
    }
    S.scratchVel.store(v, kRelaxed);
    S.scratchSeq.fetch_add(1, kRelease);
}

void LocalDeckOperations::scratchEnd(int d) {
    if (model_.isFollowing(d)) model_.deck(d).snapAfter = model_.time + kSnapDelay;
}

void LocalDeckOperations::bend(int d, double angle, double dt) {
    if (!(dt > kMinMeasurableDt)) return;
    Deck& D = model_.deck(d);
    const double x = (angle / dt) / AppModel::kNormalPlatterSpeed * AppModel::kBendPerPlatterSpeed;
    DeckShared& S = D.shared;
    S.bend.store(std::clamp(x, -kMaxBend, kMaxBend) * 0.5 + S.bend.load(kRelaxed) * 0.5, kRelaxed);
    D.bending = true;
    D.lastBendTime = model_.time;
}

} // namespace padloom
