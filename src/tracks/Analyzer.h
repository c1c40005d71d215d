#pragma once

#include "audio/TrackBuffer.h"
#include "tracks/Waveform.h"

#include <optional>
#include <vector>

namespace padloom {

/// Tempo and first beat found in a track's energy envelope.
struct TempoEstimate {
    double bpm = 0;       ///< beats per minute, 69.4 to 180.6
    double firstBeat = 0; ///< seconds, 0 ≤ firstBeat < 60 ÷ bpm
};

/// One-pass analysis of a decoded track: band envelopes, overview, trim gain and tempo.
namespace Analyzer {

/// Analyses the whole buffer; with `knownBPM` given, no tempo is estimated.
WaveformPtr analyze(const TrackBuffer& buffer, std::optional<double> knownBPM,
                    double knownFirstBeat);

/// Estimates tempo and first beat from the energy envelope at 150 points per second.
std::optional<TempoEstimate> estimateTempo(const std::vector<float>& energy);

} // namespace Analyzer
} // namespace padloom
