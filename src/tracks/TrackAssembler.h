#pragma once

#include "audio/TrackBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace padloom {

/// Collects decoded stereo frames into a TrackBuffer when the total is known only roughly.
/// Frames go straight into a buffer reserved at the expected length; whatever arrives past
/// it is kept in overflow blocks and, at the end, everything is moved once into a buffer of
/// the exact size. No frame is dropped and nothing is written past an allocation, whether
/// the expectation was right, short or absent.
class TrackAssembler {
public:
    /// Starts a track at `sampleRate` Hz with room reserved for `reserveFrames` (≥ 0).
    TrackAssembler(double sampleRate, std::int64_t reserveFrames);

    /// Appends n frames (left and right may be the same array); infinities and NaNs become 0.
    void append(const float* left, const float* right, std::int64_t n);
    /// The buffer reserved up front; its first min(frames(), capacity) frames are final.
    const TrackBuffer& reserved() const { return *main_; }
    /// Frames appended so far.
    std::int64_t frames() const { return used_ + overflowFrames_; }
    /// The finished buffer, its frame count equal to the frames appended; throws
    /// TrackLoadError(empty) when there were none. The assembler is spent afterwards.
    TrackBufferPtr finish();

    /// Frames per overflow block (4 MB of samples per channel).
    static constexpr std::int64_t kBlockFrames = std::int64_t{1} << 20;

private:
    struct Block {
        std::unique_ptr<float[]> left;
        std::unique_ptr<float[]> right;
        std::int64_t used = 0;
    };

    double sampleRate_;
    TrackBufferPtr main_;
    std::int64_t used_ = 0;
    std::vector<Block> overflow_;
    std::int64_t overflowFrames_ = 0;
};

} // namespace padloom
