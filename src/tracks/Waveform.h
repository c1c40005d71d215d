#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace padloom {

/// Immutable analysis of one track: band envelopes at 150 points per second, 720-point
/// overviews, duration, tempo, first beat and the loudness trim.
struct Waveform {
    std::int64_t count = 1;   ///< number of band points the track has (≥ 1)
    /// Low band envelope, one value per 1/150 s: `count` values once the track is whole;
    /// while it is still being decoded only the points analysed so far (the rest is zero).
    std::vector<float> low;
    std::vector<float> mid;   ///< mid band envelope
    std::vector<float> high;  ///< high band envelope
    std::vector<float> ovLow; ///< 720-point overview of low
    std::vector<float> ovMid;
    std::vector<float> ovHigh;
    double duration = 0;          ///< seconds
    std::optional<double> bpm;    ///< beats per minute, absent when none was found
    double firstBeat = 0;         ///< seconds
    float gain = 1.0f;            ///< playback trim 0.4…2.5
    /// Seconds from the start that the bands cover: `duration` once the track is whole, less
    /// while it is still being decoded.
    double analysed = 0;

    static constexpr int kPointsPerSecond = 150;
    static constexpr int kOverviewPoints = 720;
};

using WaveformPtr = std::shared_ptr<const Waveform>;

} // namespace padloom
