#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <utility>
#include <vector>

namespace padloom {

/// Turns one decoded frame's first two channels into float, whatever the codec's sample
/// format (mono gives the same array twice). Infinities and NaNs are cleaned where the
/// samples are copied into the track (copyFinite). One per decoding thread.
class SampleConverter {
public:
    /// Left and right arrays of frame->nb_samples values, valid until the next call. Throws
    /// TrackLoadError (unreadable) for a sample format no codec should give.
    std::pair<const float*, const float*> convert(const AVFrame* frame);

private:
    std::vector<float> left_;
    std::vector<float> right_;
};

/// Copies `n` samples, turning infinities and NaNs into silence: whatever the codec, one
/// such sample would poison every filter it passes through.
void copyFinite(float* dst, const float* src, std::int64_t n);

} // namespace padloom
