#pragma once

#include "dsp/TrackBuffer.h"
#include "tracks/Waveform.h"

#include <string>

namespace padloom {

/// Everything a deck needs from a decoded file or a demo: samples, analysis and texts.
struct LoadedTrack {
    TrackBufferPtr buffer;
    WaveformPtr wave;
    std::string title;
    std::string artist;
    /// What is wrong with the file although it plays (it ended early); empty when nothing is.
    std::string notice{};
};

} // namespace padloom
