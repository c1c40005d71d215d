// Controls moved in steps rather than dragged: the tempo slider, the crossfader, EQ kills and
// held nudges, as the keyboard plays them.
#include "core/AppModel.h"

#include <algorithm>
#include <cmath>

namespace padloom {

void AppModel::stepTempo(int d, double travel) {
    const ControlID id = ControlID::tempo(d);
    const double from = value(id);
    double to = std::clamp(from + travel, 0.0, 1.0);
    // The detent reads every position near the centre as the centre: a small step away from
    // it would be swallowed, so it lands just outside; a step back towards it lands on it.
    if (std::abs(to - 0.5) < kDetentWidth) {
        const bool away = std::abs(to - 0.5) > std::abs(from - 0.5) || from == 0.5;
        to = away ? 0.5 + std::copysign(kDetentWidth, travel) : 0.5;
    }
    setRaw(id, to);
}

void AppModel::holdNudge(int d, int direction) {
    heldNudge_[d] = std::clamp(direction, -1, 1);
}

void AppModel::stepCrossfader(double delta) {
    const ControlID id = ControlID::crossfader();
    setRaw(id, rawValue(id) + delta);
}

bool AppModel::killed(ControlID knob) const {
    return killedFrom_.contains(knob) && rawValue(knob) == 0.0;
}

void AppModel::toggleKill(ControlID knob) {
    if (!knob.isKnob()) return;
    if (killed(knob)) {
        const double back = killedFrom_[knob];
        killedFrom_.erase(knob);
        setRaw(knob, back);
        return;
    }
    // A knob turned by hand since its kill is simply killed again from where it stands.
    killedFrom_[knob] = rawValue(knob);
    setRaw(knob, 0.0);
}

} // namespace padloom
