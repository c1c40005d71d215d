#pragma once

#include "dsp/TrackBuffer.h"
#include "tracks/Waveform.h"

#include <cstdint>
#include <memory>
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

/// The same analysis fed with frames in order while a track is still being decoded, so that
/// it can run beside the decoder. Gives exactly what analyze() gives for the whole track.
class StreamingAnalysis {
public:
    /// Starts the analysis of a track at `sampleRate` Hz.
    explicit StreamingAnalysis(double sampleRate);
    ~StreamingAnalysis();
    StreamingAnalysis(const StreamingAnalysis&) = delete;
    StreamingAnalysis& operator=(const StreamingAnalysis&) = delete;

    /// Analyses frames `from` to `to` − 1 of the track; `from` continues where the last call ended.
    void add(const float* left, const float* right, std::int64_t from, std::int64_t to);
    /// Frames analysed so far.
    std::int64_t frames() const;
    /// A waveform of the frames added so far, laid out for a track of `expectedFrames`: the
    /// bands and overview fill in as frames arrive, scale and gain are those of the frames so
    /// far, and the tempo appears once 180 s are in (the final tempo, which looks no further).
    WaveformPtr snapshot(std::int64_t expectedFrames);
    /// Analyses whatever of `whole` was not added yet and completes the waveform.
    WaveformPtr finish(const TrackBuffer& whole, std::optional<double> knownBPM, double knownFirstBeat);

private:
    struct State;
    double sampleRate_;
    std::unique_ptr<State> state_;
};

} // namespace Analyzer
} // namespace padloom
