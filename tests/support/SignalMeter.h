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

/// The frequency in Hz of the strongest component between `lo` and `hi` Hz of a block at
/// `rate` Hz: the Fourier transform of the Hann-windowed block on a 0.25 Hz grid, refined by
/// a parabola through the peak's log magnitudes (a few hundredths of a hertz on a second).
inline double peakFrequency(std::span<const float> x, double rate, double lo, double hi) {
    const auto magnitude = [&](double hz) {
        double re = 0, im = 0;
        const double n = static_cast<double>(x.size());
        constexpr double twoPi = 2 * 3.14159265358979323846;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double w = 0.5 - 0.5 * std::cos(twoPi * static_cast<double>(i) / n);
            const double a = twoPi * hz * static_cast<double>(i) / rate;
            re += w * x[i] * std::cos(a);
            im -= w * x[i] * std::sin(a);
        }
        return std::log(std::hypot(re, im) + 1e-30);
    };
    constexpr double step = 0.25;
    double best = lo, bestMag = -1e300;
    for (double hz = lo; hz <= hi; hz += step) {
        const double m = magnitude(hz);
        if (m > bestMag) bestMag = m, best = hz;
    }
    const double a = magnitude(best - step), c = magnitude(best + step);
    const double denom = a - 2 * bestMag + c;
    return denom < 0 ? best + 0.5 * step * (a - c) / denom : best;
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
