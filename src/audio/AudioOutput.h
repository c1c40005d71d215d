#pragma once

#include "audio/MixerDSP.h"

#include <memory>
#include <optional>

namespace padloom {

/// A running output device that plays a mixer: the RtAudio engine in the app, absent in
/// snapshot runs and most tests.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    /// The mixer this output renders; lives as long as the output.
    virtual std::shared_ptr<MixerDSP> mixer() const = 0;
    /// Frames per hardware buffer, when the stream runs.
    virtual std::optional<int> bufferFrames() const = 0;
};

} // namespace padloom
