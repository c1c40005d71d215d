#include "core/Deck.h"

#include <algorithm>
#include <cmath>

namespace padloom {

double Deck::duration() const {
    if (!track || track->sampleRate <= 0) return 0;
    // While the track is still decoding, the length it announced.
    return static_cast<double>(track->expectedFrames()) / track->sampleRate;
}

std::optional<double> Deck::bpm() const {
    if (!wave || !wave->bpm || !(*wave->bpm > 0)) return std::nullopt;
    return wave->bpm;
}

double Deck::firstBeat() const { return (wave ? wave->firstBeat : 0.0) + beatOffset; }

std::string Deck::errorText() const {
    if (!error) return {};
    return errorReason.empty() ? *error : *error + ". " + errorReason;
}

double Deck::beatLength() const { return 60.0 / bpm().value_or(kDefaultBPM); }

double Deck::keyShift() const { return keylock || !(tempo > 0) ? 0.0 : 12.0 * std::log2(tempo); }

double Deck::loopOut() const { return std::min(loopIn + loopBeats * beatLength(), duration()); }

} // namespace padloom
