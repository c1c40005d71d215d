#pragma once
// Level measurements on rendered blocks.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace padloom::test {

/// Root mean square of a block.
inline double rms(std::span<const float> x) {
    if (x.empty()) return 0;
    double sum = 0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

/// Largest absolute sample of a block.
inline double peakOf(std::span<const float> x) {
    double p = 0;
    for (float v : x) p = std::max(p, static_cast<double>(std::abs(v)));
    return p;
}

/// Amplitude ratio in decibels.
inline double toDb(double ratio) { return 20.0 * std::log10(ratio); }

/// Gain in dB from the RMS of `in` to the RMS of `out`.
inline double gainDb(std::span<const float> in, std::span<const float> out) {
    return toDb(rms(out) / rms(in));
}

/// Where `reference` starts inside `recording`, if it appears there within `tolerance`.
inline std::optional<std::size_t> findAligned(const std::vector<float>& recording,
                                              const std::vector<float>& reference, float tolerance) {
    for (std::size_t at = 0; at + reference.size() <= recording.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; same && i < reference.size(); ++i)
            same = std::abs(recording[at + i] - reference[i]) <= tolerance;
        if (same) return at;
    }
    return std::nullopt;
}

} // namespace padloom::test
