#pragma once

#include "audio/AudioOutput.h"
#include "audio/MixerDSP.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class RtAudio;

namespace padloom {

/// Plays a mixer on the machine's audio output through RtAudio: JACK when a server runs
/// (PipeWire's JACK included), else PulseAudio, else ALSA. Stereo float at the device's rate,
/// 256-frame buffers requested. Linux sends no configuration-change notice, so the main
/// thread calls `poll` regularly; a failed or vanished stream is reopened every 2 seconds
/// until it plays again. Nothing here is fatal: a failure is reported once and the program
/// runs on silently.
class AudioEngine : public AudioOutput {
public:
    enum class Api { automatic, jack, pulse, alsa };

    struct Options {
        Api api = Api::automatic;
        std::string clientName = "Padloom Audio"; ///< JACK client and PulseAudio stream name
        unsigned requestFrames = 256;
        double retrySeconds = 2.0;
        double stallSeconds = 1.0; ///< a running stream without callbacks this long has failed

        /// Defaults, with the API forced by PADLOOM_AUDIO_API ("jack", "pulse", "alsa").
        static Options fromEnvironment();
    };

    /// Time spent in the render callback, for measurements.
    struct CallbackStats {
        std::uint64_t callbacks = 0;
        std::uint64_t frames = 0;
        double busySeconds = 0; ///< wall time inside the callbacks
        double maxSeconds = 0;  ///< longest single callback
    };

    /// Picks the API and rate, creates the mixer and starts the stream. main thread only
    explicit AudioEngine(Options options = Options::fromEnvironment());
    /// Closes the stream. main thread only
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    std::shared_ptr<MixerDSP> mixer() const override { return mixer_; }
    /// Frames per buffer the running stream accepted; empty while no stream runs.
    std::optional<int> bufferFrames() const override;

    /// Watches the stream and reopens it after a failure, every `retrySeconds`; `now` is
    /// CLOCK_MONOTONIC seconds. main thread only
    void poll(double now);
    /// Closes the stream for good, e.g. on SIGINT or SIGTERM (a client killed while connected
    /// stalls a synchronous JACK server). The app calls it from the main thread once its
    /// signal handling has handed the signal over; later polls do nothing. main thread only
    void shutdown();

    /// True while a stream is open and running. main thread only
    bool running() const;
    /// The RtAudio API of the current or last stream ("jack", "pulse", "alsa"), empty if none.
    std::string apiName() const { return apiName_; }
    /// Callback timing since the engine was created. any thread
    CallbackStats callbackStats() const;

    /// CLOCK_MONOTONIC in seconds, the clock `poll` expects.
    static double monotonicNow();

    /// The first words of the line a failed start writes to the system log and stderr.
    static constexpr const char* kFailurePrefix = "Padloom: audio engine failed to start: ";

private:
    // What the audio thread touches: the mixer and a few counters, nothing else.
    struct CallbackState {
        MixerDSP* mixer = nullptr;
        int channels = 0;
        std::atomic<std::uint64_t> callbacks{0};
        std::atomic<std::uint64_t> frames{0};
        std::atomic<std::uint64_t> busyTicks{0};
        std::atomic<std::uint64_t> maxTicks{0};
    };
    static int renderCallback(void* output, void* input, unsigned frames, double streamTime,
                              unsigned status, void* user);

    bool start();     // opens and starts a stream; false with failure_ set
    /// Closes the stream; `failed` says the stream stopped delivering (a dead server).
    void closeStream(bool failed);
    /// Whether callbacks still arrive (waits up to a few periods to see one).
    bool callbacksFlowing() const;
    void reportFailure(const std::string& reason);

    Options options_;
    double sampleRate_ = 48000;
    std::shared_ptr<MixerDSP> mixer_;
    std::unique_ptr<RtAudio> audio_;
    std::unique_ptr<CallbackState> callback_;
    std::string apiName_;
    int bufferFrames_ = 0;
    bool failureReported_ = false;
    bool shutDown_ = false;
    double nextAttempt_ = 0;
    std::uint64_t lastCallbacks_ = 0;
    double lastProgress_ = 0;
    std::uint64_t errorsAtStart_ = 0;
    std::uint64_t ticksAtCreation_ = 0;
    double secondsAtCreation_ = 0;
};

} // namespace padloom
