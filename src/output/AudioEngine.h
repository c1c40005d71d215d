#pragma once

#include "core/AudioOutput.h"
#include "dsp/MixerDSP.h"
#include "output/HeadphoneTarget.h"
#include "output/OutputStream.h"
#include "dsp/RenderGate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace padloom {

/// Plays a mixer on the machine's sound server: JACK when a JACK server runs at a small
/// period, else PipeWire natively, else PulseAudio, else ALSA's default device; stereo float
/// at the server's rate, 256-frame periods asked for. Linux sends no configuration-change
/// notice, so the main thread calls `poll` often: a stream whose server went away is closed
/// and a new one opened as soon as a server answers. Only one stream at a time may render the
/// mixer (see RenderGate). Nothing here is fatal: a failure is reported once and the program
/// runs on silently.
class AudioEngine : public AudioOutput {
public:
    enum class Api { automatic, pipewire, jack, pulse, alsa };

    struct Options {
        Api api = Api::automatic;
        std::string clientName = "Padloom Audio"; ///< JACK client, PipeWire node, PulseAudio stream
        unsigned requestFrames = 256;
        double retrySeconds = 0.5;  ///< between attempts while no server answers
        double stallSeconds = 1.0;  ///< a running stream without callbacks this long has failed
        double startSeconds = 2.0;  ///< a stream that has not started by then has failed

        /// Defaults, with the API forced by PADLOOM_AUDIO_API ("pipewire", "jack", "pulse", "alsa").
        static Options fromEnvironment();
    };

    /// Time spent in the render callback, for measurements.
    struct CallbackStats {
        std::uint64_t callbacks = 0;
        std::uint64_t frames = 0;
        double busySeconds = 0; ///< wall time inside the callbacks
        double maxSeconds = 0;  ///< longest single callback
    };

    /// Creates the mixer and starts the stream, waiting up to `startSeconds` for it to play so
    /// that the mixer starts at the server's rate. main thread only
    explicit AudioEngine(Options options = Options::fromEnvironment());
    /// Closes the stream. main thread only
    ~AudioEngine() override;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    std::shared_ptr<MixerDSP> mixer() const override { return mixer_; }
    /// Every stream's renders pass through it to a recording, when one runs.
    RecordTap* recordTap() override { return tap_.get(); }
    /// Frames per period of the running stream; empty while no stream plays.
    std::optional<int> bufferFrames() const override;
    /// The whole output latency the server reported for the running stream, as of the last
    /// poll that asked it (every `kLatencyRefreshSeconds`).
    std::optional<double> latencySeconds() const override;
    /// Dropouts the servers reported for our streams since the engine started.
    std::uint64_t dropouts() const override;

    /// Watches the stream, closes it when its server went away and opens a new one as soon as
    /// a server answers; `now` is CLOCK_MONOTONIC seconds. Never waits on a server. main thread only
    void poll(double now);
    /// Closes the stream for good, e.g. on SIGINT or SIGTERM (a client killed while connected
    /// stalls a synchronous JACK server); later polls do nothing. main thread only
    void shutdown();

    /// True while a stream plays the mixer. main thread only
    bool running() const;
    /// Why no stream plays, since the last attempt failed; empty once one plays. main thread only
    std::string problem() const override { return problem_; }
    /// What a failed start says: the forced API's own error, or, in the automatic choice,
    /// which servers were tried.
    static std::string failureReason(Api forced, const std::string& firstError);
    /// The server API of the current or last stream ("pipewire", "pulse", "jack", "alsa"), empty if none.
    std::string apiName() const { return apiName_; }
    /// Streams opened since construction (each closed exactly once before the next). main thread only
    int streamsOpened() const { return streamsOpened_; }
    /// Callback timing since the engine was created. any thread
    CallbackStats callbackStats() const;

    /// Where the headphone mix plays from the next poll on: nothing, the right channel of the
    /// master's output (split), or another output of the same server. main thread only
    void setHeadphones(const HeadphoneTarget& target);
    /// The headphones' choice, as last set. main thread only
    const HeadphoneTarget& headphones() const { return headphones_; }
    /// Where the headphone mix plays now: the choice, or none while the chosen output is not
    /// there (or no stream plays). main thread only
    HeadphoneTarget headphonesPlaying() const;
    void setHeadphoneTarget(const std::string& target) override { setHeadphones(HeadphoneTarget::parse(target)); }
    std::string headphoneTargetPlaying() const override { return headphonesPlaying().text(); }
    /// Why the headphones do not play where they were sent, empty when they do. main thread only
    std::string headphoneProblem() const override { return headphoneProblem_; }
    /// The outputs the running server has now, for the headphones' choice. main thread only
    std::vector<OutputDevice> outputs() const;
    /// The headphone stream's reader while a second output plays, for measurements.
    const CueFollower* cueFollower() const { return phones_ ? follower_.get() : nullptr; }
    /// Headphone streams opened since construction. main thread only
    int headphoneStreamsOpened() const { return phonesOpened_; }

    /// CLOCK_MONOTONIC in seconds, the clock `poll` expects.
    static double monotonicNow();

    /// The first words of the line a failed start writes to the system log and stderr.
    static constexpr const char* kFailurePrefix = "Padloom: audio engine failed to start: ";
    /// The first words of the line said when the mixer follows the server to another rate.
    static constexpr const char* kRatePrefix = "Padloom: audio output runs at ";
    /// The first words of the line said when dropouts happened, at most once per
    /// `kDropoutReportSeconds`.
    static constexpr const char* kDropoutPrefix = "Padloom: audio dropouts: ";
    /// The first words of the line said when the headphones lose (or cannot reach) their output.
    static constexpr const char* kHeadphonesPrefix = "Padloom: headphones: ";
    /// The first words of the line said once when the audio thread gets no real-time priority.
    static constexpr const char* kRealtimePrefix = "Padloom: audio runs without real-time priority: ";
    /// The server's latency changes with the graph's quantum, another program's wishes or a
    /// device; it is read again this often.
    static constexpr double kLatencyRefreshSeconds = 0.5;
    static constexpr double kDropoutReportSeconds = 5.0;

private:
    bool start(double now); // opens a stream; false with the failure reported
    std::unique_ptr<OutputStream> open(Api api, std::string& error);
    void handOver(double now); // lets the started stream render the mixer
    void retire();             // takes the mixer back and closes the stream
    void reportFailure(const std::string& reason);
    void reportStream(double now); // real-time refusal once, new dropouts now and then
    void say(const std::string& line);
    void updateHeadphones(double now); // follows the choice and the server's outputs
    void closeHeadphones();            // takes the ring from the master, closes the headphone stream
    void setHeadphoneProblem(const std::string& problem);

    Options options_;
    std::shared_ptr<MixerDSP> mixer_;
    std::unique_ptr<RecordTap> tap_;
    std::unique_ptr<RenderGate> gate_;
    std::unique_ptr<OutputStream> stream_;
    std::uint32_t token_ = 0;
    bool granted_ = false;
    std::string apiName_;
    int streamsOpened_ = 0;
    double openedAt_ = 0;
    double grantedAt_ = 0;
    std::optional<double> latencyFrames_;
    double latencyReadAt_ = 0;
    std::uint64_t dropoutsBefore_ = 0; ///< of the streams closed so far
    std::uint64_t dropoutsSaid_ = 0;
    double dropoutsSaidAt_ = 0;
    bool realtimeSaid_ = false;
    bool failureReported_ = false;
    std::string problem_;
    bool shutDown_ = false;
    double nextAttempt_ = 0;
    std::uint64_t lastCallbacks_ = 0;
    double lastProgress_ = 0;
    std::uint64_t ticksAtCreation_ = 0;
    double secondsAtCreation_ = 0;

    std::unique_ptr<HeadphoneRoute> route_;
    HeadphoneTarget headphones_;
    std::unique_ptr<CueFollower> follower_; ///< outlives the stream that reads through it
    std::unique_ptr<OutputStream> phones_;  ///< the headphone stream on a second output
    int phonesOpened_ = 0;
    double phonesOpenedAt_ = 0;
    double nextPhonesTry_ = 0;
    std::string headphoneProblem_;
};

} // namespace padloom
