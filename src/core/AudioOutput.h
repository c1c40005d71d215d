#pragma once

#include "dsp/MixerDSP.h"
#include "dsp/RecordTap.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace padloom {

/// A running output that plays a mixer: the sound-server engine in the app, absent in
/// snapshot runs and most tests.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    /// The mixer this output renders; lives as long as the output.
    virtual std::shared_ptr<MixerDSP> mixer() const = 0;
    /// Frames per period, while a stream plays.
    virtual std::optional<int> bufferFrames() const = 0;
    /// The whole output latency (period and what the server adds), once the server reported it.
    virtual std::optional<double> latencySeconds() const { return std::nullopt; }
    /// Why nothing plays, while no stream does ("tried JACK, PipeWire, PulseAudio and
    /// ALSA"); empty while the output plays or is still starting.
    virtual std::string problem() const { return {}; }
    /// Where the rendered master can be recorded from; none when the output has no tap.
    virtual RecordTap* recordTap() { return nullptr; }
    /// Gaps the server reported in what it played (ran dry, missed a cycle), all told.
    virtual std::uint64_t dropouts() const { return 0; }
    /// Why the headphones do not play where they were sent (their output went away), empty
    /// while they do or were sent nowhere.
    virtual std::string headphoneProblem() const { return {}; }
    /// Sends the headphone mix to `target` ("none", "split", or an output's name).
    virtual void setHeadphoneTarget(const std::string& target) { (void)target; }
    /// Where the headphone mix plays now, in the same words; "none" while its output is gone.
    virtual std::string headphoneTargetPlaying() const { return "none"; }
};

} // namespace padloom
