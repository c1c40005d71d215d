// Tempo ranges, beat sync and phase alignment.
#include "core/AppModel.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

constexpr double kMinSyncTempo = 0.5;
constexpr double kMaxSyncTempo = 1.5;
constexpr double kPhaseDeadBand = 0.001; // beats of error left uncorrected
constexpr double kPhaseGain = 1.5;       // speed change per beat of error
constexpr double kMaxCorrection = 0.08;  // the slave runs at most 8 % off the matched tempo

double sliderFor(double speed, double range) {
    return std::clamp(((speed - 1) / range + 1) / 2, 0.0, 1.0);
}

} // namespace

std::optional<double> AppModel::currentBPM(int d) const {
    const auto b = deck(d).bpm();
    if (!b) return std::nullopt;
    return *b * deck(d).tempo;
}

void AppModel::cycleTempoRange(int d) {
    const double current = deck(d).tempoRange;
    std::size_t i = 0;
    for (std::size_t k = 0; k < kTempoRanges.size(); ++k) {
        if (kTempoRanges[k] == current) i = k;
    }
    setTempoRange(d, kTempoRanges[(i + 1) % kTempoRanges.size()]);
}

void AppModel::setTempoRange(int d, double r) {
    Deck& D = deck(d);
    const double T = D.tempo;
    D.tempoRange = r;
    raw_[ControlID::tempo(d)] = sliderFor(T, r);
    if (!D.sync) push(ControlID::tempo(d));
}

bool AppModel::isFollowing(int d) const {
    return deck(d).sync && d != master && deck(d).bpm() && deck(master).bpm();
}

double AppModel::syncMultipleFor(int d) const {
    const auto own = deck(d).bpm();
    const auto other = currentBPM(1 - d);
    const double b = own.value_or(1.0);
    const double o = other.value_or(1.0);
    double m = std::abs(std::log(o / b)) < std::abs(std::log(o / (0.5 * b))) ? 1.0 : 0.5;
    if (std::abs(std::log(o / (2 * b))) < std::abs(std::log(o / (m * b)))) m = 2.0;
    return m;
}

std::optional<double> AppModel::phaseOffset(int d) const {
    const Deck& D = deck(d);
    const Deck& O = deck(1 - d);
    if (!D.bpm() || !O.bpm()) return std::nullopt;
    const double m = D.sync ? D.syncMultiple : syncMultipleFor(d);
    const auto beats = [](const Deck& x) { return (x.pos - x.firstBeat()) / x.beatLength(); };
    const double g = m * beats(D) - beats(O);
    return g - std::round(g);
}

void AppModel::alignPhase(int d) {
    Deck& D = deck(d);
    const Deck& O = deck(1 - d);
    if (!(O.playing || O.cuePreview)) return;
    const auto offset = phaseOffset(d);
    if (!offset) return;
    const double beat = D.beatLength();
    double target = D.pos - beat * *offset / D.syncMultiple;
    if (target < 0) target += beat / D.syncMultiple;
    seek(d, target);
}

void AppModel::toggleSync(int d) {
    Deck& D = deck(d);
    if (D.sync) {
        D.sync = false;
        return;
    }
    if (!D.bpm()) return;
    D.sync = true;
    const Deck& O = deck(1 - d);
    if (d == master && O.bpm() && (O.playing || !D.playing)) master = 1 - d;
    updateSync();
    if (D.playing) alignPhase(d);
}

void AppModel::updateSync() {
    if (!deck(master).playing && deck(1 - master).playing) master = 1 - master;
    for (int d = 0; d < 2; ++d) {
        Deck& D = deck(d);
        if (!isFollowing(d)) {
            D.shared.tempo.store(D.tempo, kRelaxed);
            continue;
        }
        const Deck& M = deck(master);
        const double target = *M.bpm() * M.tempo;
        const double m = syncMultipleFor(d);
        D.syncMultiple = m;
        const double t = std::clamp(target / (*D.bpm() * m), kMinSyncTempo, kMaxSyncTempo);
        while (std::abs(t - 1) > D.tempoRange + 1e-9) {
            const auto next = std::find_if(kTempoRanges.begin(), kTempoRanges.end(),
                                           [&](double r) { return r > D.tempoRange; });
            if (next == kTempoRanges.end()) break;
            D.tempoRange = *next;
        }
        raw_[ControlID::tempo(d)] = sliderFor(t, D.tempoRange);
        D.tempo = t;

        const Deck& O = deck(1 - d);
        const bool eligible = D.playing && O.playing && !D.scratching && !O.scratching;
        if (D.snapAfter && !D.scratching && time >= *D.snapAfter) {
            D.snapAfter.reset();
            if (eligible) alignPhase(d);
        }
        double c = 1;
        if (eligible && !D.bending && !D.snapAfter) {
            const auto o = phaseOffset(d);
            if (o && std::abs(*o) > kPhaseDeadBand)
                c = 1 + std::clamp(-kPhaseGain * *o, -kMaxCorrection, kMaxCorrection);
        }
        D.shared.tempo.store(t * c, kRelaxed);
    }
}

} // namespace padloom
