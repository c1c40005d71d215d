#pragma once

#include "audio/TrackBuffer.h"
#include "tracks/Waveform.h"

#include <string>

namespace padloom {

/// Everything a deck needs from a decoded file or a demo: samples, analysis and texts.
struct LoadedTrack {
    TrackBufferPtr buffer;
    WaveformPtr wave;
    std::string title;
    std::string artist;
};

} // namespace padloom
