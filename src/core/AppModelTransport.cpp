// Deck buttons, commands and the platter, handed to the deck operations of the controller
// mode in force; seeking, which sync's phase alignment uses as well.
#include "core/AppModel.h"

#include <algorithm>
#include <cmath>

namespace padloom {

void AppModel::seek(int d, double t) {
    Deck& D = deck(d);
    if (!D.track || std::isnan(t)) return;
    const double target = std::clamp(t, 0.0, D.duration());
    D.shared.seekPos.store(target, kRelaxed);
    D.shared.seekSeq.fetch_add(1, kRelease);
    D.pos = target;
}

void AppModel::togglePlay(int d) {
    local_->togglePlay(d);
}
void AppModel::cueDown(int d) {
    local_->cueDown(d);
}
void AppModel::toggleLoop(int d) {
    local_->toggleLoop(d);
}

void AppModel::buttonDown(ControlID id) {
    // The headphone button is a switch that flips on the press, exactly as its key does (in
    // controller mode the same note on and off at once); its release does nothing.
    if (id.kind == ControlID::Kind::headphones) {
        operations_->extra(Extra::headphoneCue, id.deck, 0);
        return;
    }
    operations_->buttonDown(id);
}
void AppModel::buttonUp(ControlID id) {
    if (id.kind == ControlID::Kind::headphones) return;
    operations_->buttonUp(id);
}
void AppModel::extra(Extra kind, int d, double beats) {
    operations_->extra(kind, d, beats);
}

const std::set<ControlID>& AppModel::heldButtons() const {
    return midiOperations_->held();
}

void AppModel::scratchBegin(int d) {
    if (deck(d).scratching) return;
    operations_->scratchBegin(d);
}

void AppModel::scratchMove(int d, double seconds, double dt) {
    if (!deck(d).scratching || !std::isfinite(seconds)) return;
    operations_->scratchMove(d, seconds, dt);
}

void AppModel::scratchEnd(int d) {
    Deck& D = deck(d);
    if (!D.scratching) return;
    D.scratching = false;
    // A hold that began locally may end after controller mode switched on; the audio thread
    // must let go of the platter either way, or the deck would stay held for good.
    D.shared.scratching.store(false, kRelaxed);
    operations_->scratchEnd(d);
}

void AppModel::bend(int d, double angle, double dt) {
    if (!std::isfinite(angle)) return;
    operations_->bend(d, angle, dt);
}

} // namespace padloom
