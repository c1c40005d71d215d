#pragma once

#include "library/LibraryTypes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace padloom::library {

/// The stored form of a track's analysis: each envelope quantised to 16 bits against its own
/// peak (a drawn waveform cannot show the difference; a 60-minute track takes 3.2 MB, a
/// quarter of its floats), tempo, first beat, duration and trim kept exactly.
namespace AnalysisBlob {

/// Encodes `analysis` (envelopes of non-negative values).
std::vector<std::uint8_t> encode(const StoredAnalysis& analysis);

/// Decodes a blob written by encode(); nothing when it is cut short or of another format.
std::optional<StoredAnalysis> decode(std::span<const std::uint8_t> blob);

/// The largest difference decode(encode(x)) may show for a value of an envelope whose peak
/// is `peak`.
inline float quantisationStep(float peak) { return peak / 65535.0f; }

} // namespace AnalysisBlob
} // namespace padloom::library
