#pragma once
// Builds track buffers for tests from a function of (frame, channel).

#include "dsp/TrackBuffer.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace padloom::test {

/// A buffer of `frames` frames at `rate` Hz whose sample (i, channel) is `sample(i, channel)`;
/// channel 0 is left, 1 is right.
template <typename F> TrackBufferPtr makeTrack(std::int64_t frames, double rate, F&& sample) {
    auto buffer = std::make_shared<TrackBuffer>(frames, rate);
    for (std::int64_t i = 0; i < frames; ++i) {
        buffer->left[i] = static_cast<float>(sample(i, 0));
        buffer->right[i] = static_cast<float>(sample(i, 1));
    }
    return buffer;
}

/// A sine of `hz` at `amplitude` on both channels, as a sample function for makeTrack.
inline auto sineTone(double hz, double rate, double amplitude = 0.5) {
    return [=](std::int64_t i, int) {
        return amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate);
    };
}

/// A track whose sample value is its own frame index divided by `scale`, so a rendered
/// value tells where the play head was.
inline auto rampTone(double scale) {
    return [=](std::int64_t i, int) { return static_cast<double>(i) / scale; };
}

/// A constant value on both channels.
inline auto constantTone(double value) {
    return [=](std::int64_t, int) { return value; };
}

} // namespace padloom::test
