#pragma once
// The one place the library meets the analyser's types: a track's analysis converted both
// ways, and the analyser's version that keys the cache.

#include "library/LibraryTypes.h"
#include "tracks/Waveform.h"

namespace padloom::library {

/// The analyser's version: a stored analysis of any other version is analysed again. Raise it
/// whenever the analyser's output changes (bands, overview, trim or tempo).
inline constexpr int kAnalyzerVersion = 1;

/// What the library stores of a finished waveform.
StoredAnalysis toStored(const Waveform& wave);

/// The waveform a stored analysis stands for, complete (analysed = duration).
WaveformPtr toWaveform(const StoredAnalysis& stored);

} // namespace padloom::library
