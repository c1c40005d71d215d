#include "audio/AudioEngine.h"
#include "core/MonotonicClock.h"

#include <rtaudio/RtAudio.h>

#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace padloom {
namespace {

constexpr double kFallbackRate = 48000;
constexpr double kLowestRate = 8000; // below this the device reported nothing usable
constexpr unsigned kStereo = 2;
// A JACK server that goes away makes RtAudio close the stream from a thread of its own; we
// give that thread this long to finish before closing the stream ourselves.
constexpr auto kSelfCloseWait = std::chrono::milliseconds(1500);
constexpr auto kSelfClosePoll = std::chrono::milliseconds(10);
constexpr auto kFlowWait = std::chrono::milliseconds(200); // many periods at any buffer size

// RtAudio's error callback carries no user pointer. Errors raised on the audio thread (the
// stream broke) only count; errors raised while the main thread opens a stream are captured
// as text for the failure line.
std::atomic<std::uint64_t> streamErrors{0};
thread_local std::string* capturedError = nullptr;

void onRtAudioError(RtAudioError::Type type, const std::string& text) {
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    if (capturedError) {
        *capturedError = text;
        return;
    }
    streamErrors.fetch_add(1, std::memory_order_relaxed);
}

class CaptureErrors {
public:
    explicit CaptureErrors(std::string& into) { capturedError = &into; }
    ~CaptureErrors() { capturedError = nullptr; }
    CaptureErrors(const CaptureErrors&) = delete;
    CaptureErrors& operator=(const CaptureErrors&) = delete;
};

// A cheap time stamp for the callback: the time-stamp counter on x86 (no system call),
// converted to seconds against the monotonic clock when the statistics are read.
inline std::uint64_t ticks() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

bool jackServerRunning() {
    try {
        RtAudio probe(RtAudio::UNIX_JACK);
        probe.showWarnings(false);
        return probe.getDeviceCount() > 0;
    } catch (...) {
        return false;
    }
}

bool pulseServerRunning() {
    try {
        RtAudio probe(RtAudio::LINUX_PULSE);
        probe.showWarnings(false);
        return probe.getDeviceCount() > 0;
    } catch (...) {
        return false;
    }
}

RtAudio::Api rtApi(AudioEngine::Api api) {
    switch (api) {
    case AudioEngine::Api::jack: return RtAudio::UNIX_JACK;
    case AudioEngine::Api::pulse: return RtAudio::LINUX_PULSE;
    case AudioEngine::Api::alsa: return RtAudio::LINUX_ALSA;
    case AudioEngine::Api::automatic: break;
    }
    if (jackServerRunning()) return RtAudio::UNIX_JACK;
    if (pulseServerRunning()) return RtAudio::LINUX_PULSE;
    return RtAudio::LINUX_ALSA;
}

struct Device {
    unsigned id = 0;
    RtAudio::DeviceInfo info;
};

// The default output, or on JACK the "system" client (device 0 there is merely whichever
// client lists its ports first), or else the first device that has outputs.
std::optional<Device> outputDevice(RtAudio& audio, RtAudio::Api api) {
    const unsigned count = audio.getDeviceCount();
    if (count == 0) return std::nullopt;
    std::optional<Device> first;
    const unsigned preferred = audio.getDefaultOutputDevice();
    for (unsigned id = 0; id < count; ++id) {
        Device d{id, audio.getDeviceInfo(id)};
        if (!d.info.probed || d.info.outputChannels == 0) continue;
        if (api == RtAudio::UNIX_JACK && d.info.name == "system") return d;
        if (api != RtAudio::UNIX_JACK && id == preferred) return d;
        if (!first) first = d;
    }
    return first;
}

} // namespace

AudioEngine::Options AudioEngine::Options::fromEnvironment() {
    Options options;
    if (const char* forced = std::getenv("PADLOOM_AUDIO_API")) {
        const std::string_view name(forced);
        if (name == "jack") options.api = Api::jack;
        if (name == "pulse") options.api = Api::pulse;
        if (name == "alsa") options.api = Api::alsa;
    }
    return options;
}

double AudioEngine::monotonicNow() { return monotonicSeconds(); }

AudioEngine::AudioEngine(Options options)
    : options_(std::move(options)), callback_(std::make_unique<CallbackState>()),
      ticksAtCreation_(ticks()), secondsAtCreation_(monotonicNow()) {
    // The mixer takes the device's rate once and keeps it for the whole run.
    {
        std::string ignored;
        CaptureErrors capture(ignored);
        try {
            const RtAudio::Api api = rtApi(options_.api);
            RtAudio probe(api);
            probe.showWarnings(false);
            if (const auto device = outputDevice(probe, api))
                sampleRate_ = device->info.preferredSampleRate;
        } catch (...) {
            sampleRate_ = 0;
        }
    }
    if (sampleRate_ < kLowestRate) sampleRate_ = kFallbackRate;
    mixer_ = std::make_shared<MixerDSP>(sampleRate_);
    callback_->mixer = mixer_.get();
    if (!start()) nextAttempt_ = monotonicNow() + options_.retrySeconds;
}

AudioEngine::~AudioEngine() { closeStream(!callbacksFlowing()); }

std::optional<int> AudioEngine::bufferFrames() const {
    if (!running()) return std::nullopt;
    return bufferFrames_;
}

bool AudioEngine::running() const {
    return audio_ && audio_->isStreamOpen() && audio_->isStreamRunning();
}

int AudioEngine::renderCallback(void* output, void*, unsigned frames, double, unsigned,
                                void* user) {
    auto* state = static_cast<CallbackState*>(user);
    const std::uint64_t begin = ticks();
    // Non-interleaved: the left channel's frames, then the right channel's.
    if (output && state->channels >= static_cast<int>(kStereo) && frames > 0) {
        auto* left = static_cast<float*>(output);
        state->mixer->render(static_cast<int>(frames), left, left + frames);
    }
    const std::uint64_t spent = ticks() - begin;
    state->callbacks.fetch_add(1, std::memory_order_relaxed);
    state->frames.fetch_add(frames, std::memory_order_relaxed);
    state->busyTicks.fetch_add(spent, std::memory_order_relaxed);
    if (spent > state->maxTicks.load(std::memory_order_relaxed))
        state->maxTicks.store(spent, std::memory_order_relaxed);
    return 0;
}

bool AudioEngine::start() {
    std::string reason;
    {
        CaptureErrors capture(reason);
        try {
            const RtAudio::Api api = rtApi(options_.api);
            auto audio = std::make_unique<RtAudio>(api);
            audio->showWarnings(false);
            const auto device = outputDevice(*audio, api);
            if (!device) {
                reason = "no audio output device";
            } else {
                RtAudio::StreamParameters params;
                params.deviceId = device->id;
                params.nChannels = std::min(kStereo, device->info.outputChannels);
                params.firstChannel = 0;
                RtAudio::StreamOptions streamOptions;
                streamOptions.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_MINIMIZE_LATENCY;
                streamOptions.streamName = options_.clientName;
                unsigned frames = options_.requestFrames;
                callback_->channels = static_cast<int>(params.nChannels);
                audio->openStream(&params, nullptr, RTAUDIO_FLOAT32,
                                  static_cast<unsigned>(sampleRate_), &frames, &renderCallback,
                                  callback_.get(), &streamOptions, &onRtAudioError);
                if (audio->isStreamOpen()) audio->startStream();
                if (audio->isStreamOpen() && audio->isStreamRunning()) {
                    audio_ = std::move(audio);
                    apiName_ = RtAudio::getApiName(api);
                    bufferFrames_ = static_cast<int>(frames);
                    errorsAtStart_ = streamErrors.load(std::memory_order_relaxed);
                    lastCallbacks_ = callback_->callbacks.load(std::memory_order_relaxed);
                    lastProgress_ = monotonicNow();
                    failureReported_ = false;
                    return true;
                }
                if (audio->isStreamOpen()) audio->closeStream();
                if (reason.empty()) reason = "the output stream did not start";
            }
        } catch (const RtAudioError& e) {
            reason = e.getMessage();
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    reportFailure(reason);
    return false;
}

bool AudioEngine::callbacksFlowing() const {
    if (!running()) return false;
    const std::uint64_t before = callback_->callbacks.load(std::memory_order_relaxed);
    const auto until = std::chrono::steady_clock::now() + kFlowWait;
    while (std::chrono::steady_clock::now() < until) {
        if (callback_->callbacks.load(std::memory_order_relaxed) != before) return true;
        std::this_thread::sleep_for(kSelfClosePoll);
    }
    return false;
}

void AudioEngine::closeStream(bool failed) {
    if (!audio_) return;
    bufferFrames_ = 0;
    // When the JACK server goes away while the stream runs, RtAudio closes the stream from a
    // thread of its own. A second close at the same time deadlocks inside libjack, so after a
    // failure we only wait for that thread; if it has not finished, the RtAudio object is
    // abandoned rather than closed twice (a few kilobytes, once per lost server).
    if (failed && audio_->getCurrentApi() == RtAudio::UNIX_JACK) {
        const auto until = std::chrono::steady_clock::now() + kSelfCloseWait;
        while (audio_->isStreamOpen() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(kSelfClosePoll);
        if (audio_->isStreamOpen()) {
            static_cast<void>(audio_.release());
            return;
        }
    }
    std::string ignored;
    CaptureErrors capture(ignored);
    try {
        if (audio_->isStreamOpen()) audio_->closeStream();
    } catch (...) {
        // Closing is best effort; the object is dropped either way.
    }
    audio_.reset();
}

void AudioEngine::shutdown() {
    shutDown_ = true;
    closeStream(!callbacksFlowing());
}

void AudioEngine::poll(double now) {
    if (shutDown_) return;
    if (audio_) {
        if (running()) {
            const std::uint64_t count = callback_->callbacks.load(std::memory_order_relaxed);
            if (count != lastCallbacks_) {
                lastCallbacks_ = count;
                lastProgress_ = now;
            }
            const bool broke = streamErrors.load(std::memory_order_relaxed) != errorsAtStart_;
            const bool stalled = now - lastProgress_ > options_.stallSeconds;
            if (!broke && !stalled) return;
        }
        closeStream(true);
        nextAttempt_ = now;
    }
    if (now < nextAttempt_) return;
    if (!start()) nextAttempt_ = now + options_.retrySeconds;
}

void AudioEngine::reportFailure(const std::string& reason) {
    if (failureReported_) return;
    failureReported_ = true;
    const std::string line = kFailurePrefix + (reason.empty() ? "unknown error" : reason);
    syslog(LOG_ERR, "%s", line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

AudioEngine::CallbackStats AudioEngine::callbackStats() const {
    CallbackStats stats;
    stats.callbacks = callback_->callbacks.load(std::memory_order_relaxed);
    stats.frames = callback_->frames.load(std::memory_order_relaxed);
#if defined(__x86_64__) || defined(__i386__)
    const double elapsed = monotonicNow() - secondsAtCreation_;
    const double ticksPerSecond =
        elapsed > 0 ? static_cast<double>(ticks() - ticksAtCreation_) / elapsed : 1.0;
#else
    const double ticksPerSecond = 1e9; // steady_clock counts nanoseconds here
#endif
    stats.busySeconds =
        static_cast<double>(callback_->busyTicks.load(std::memory_order_relaxed)) / ticksPerSecond;
    stats.maxSeconds =
        static_cast<double>(callback_->maxTicks.load(std::memory_order_relaxed)) / ticksPerSecond;
    return stats;
}

} // namespace padloom
