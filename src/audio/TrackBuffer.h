#pragma once

#include "audio/SharedState.h"

#include <cstdint>
#include <memory>

namespace padloom {

/// Owner of one track's samples. Eight zero samples before sample 0 and at least eight after
/// the last valid one let the audio thread's four-point interpolation read past either end
/// without a bounds test. Once its `ref` is published to a deck, the samples never change.
class TrackBuffer {
public:
    /// Zero-filled buffer of `capacity` frames (frames = capacity until the filler says less).
    TrackBuffer(std::int64_t capacity, double sampleRate);
    ~TrackBuffer();
    TrackBuffer(const TrackBuffer&) = delete;
    TrackBuffer& operator=(const TrackBuffer&) = delete;

    /// Sets the number of valid frames after filling (0 < n ≤ capacity); also updates `ref`.
    void setFrames(std::int64_t n);

    float* const baseL;
    float* const baseR;
    float* const left;  ///< sample 0 of the left channel (baseL + kGuardFrames)
    float* const right; ///< sample 0 of the right channel
    const std::int64_t capacity;
    const double sampleRate;
    TrackRef* const ref;
    std::int64_t frames() const { return frames_; }

    static constexpr std::int64_t kGuardFrames = 8;

private:
    std::int64_t frames_;
};

using TrackBufferPtr = std::shared_ptr<TrackBuffer>;

} // namespace padloom
