#pragma once
// Level measurements on rendered blocks.

#include <algorithm>
#include <cmath>
#include <span>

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

} // namespace padloom::test
