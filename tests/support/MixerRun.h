#pragma once
// Runs a mixer by hand, as the output engine or the snapshot writer would.

#include "dsp/MixerDSP.h"

#include <algorithm>
#include <vector>

namespace padloom::test {

/// Both channels of a rendered stretch.
struct Stereo {
    std::vector<float> left, right;
};

/// Renders `frames` frames in calls of `block` frames and returns them.
inline Stereo renderFrames(MixerDSP& mixer, int frames, int block = 256) {
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        mixer.render(n, out.left.data() + start, out.right.data() + start);
    }
    return out;
}

/// Renders and discards `frames` frames.
inline void advance(MixerDSP& mixer, int frames, int block = 256) {
    std::vector<float> l(block), r(block);
    for (int start = 0; start < frames; start += block) {
        const int n = std::min(block, frames - start);
        mixer.render(n, l.data(), r.data());
    }
}

/// Seconds to whole output frames at the mixer's rate.
inline int framesFor(const MixerDSP& mixer, double seconds) {
    return static_cast<int>(seconds * mixer.sampleRate() + 0.5);
}

} // namespace padloom::test
