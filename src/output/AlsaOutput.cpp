// Output straight to ALSA's default device through RtAudio, when no sound server answers.
#include "output/OutputStream.h"

#include <alsa/asoundlib.h>
#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>

namespace padloom {
namespace {

constexpr unsigned kStereo = 2;

// alsa-lib prints every failed probe of a missing device ("ALSA lib ..."); the engine reports
// failures itself.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// RtAudio's error callback carries no user pointer: errors raised while the stream runs (on
// the audio thread) are counted here, errors while opening end up in the exception.
std::atomic<std::uint64_t> alsaErrors{0};
void onError(RtAudioError::Type type, const std::string&) {
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    alsaErrors.fetch_add(1, std::memory_order_relaxed);
}

class AlsaStream final : public OutputStream {
public:
    explicit AlsaStream(const StreamRequest& request) : request_(request), renderer_(request.route) {}
    ~AlsaStream() override {
        try {
            if (audio_ && audio_->isStreamOpen()) audio_->closeStream();
        } catch (...) {
            // best effort; the object goes either way
        }
    }

    bool open(double rate, std::string& error) {
        try {
            audio_ = std::make_unique<RtAudio>(RtAudio::LINUX_ALSA);
            audio_->showWarnings(false);
            const unsigned count = audio_->getDeviceCount();
            const unsigned preferred = audio_->getDefaultOutputDevice();
            std::optional<unsigned> device;
            for (unsigned id = 0; id < count && !device; ++id) {
                const auto info = audio_->getDeviceInfo(id);
                if (info.probed && info.outputChannels >= kStereo && (id == preferred || !device)) device = id;
            }
            if (!device) {
                error = "no audio output device";
                return false;
            }
            const auto info = audio_->getDeviceInfo(*device);
            rate_ = info.preferredSampleRate >= 8000 ? info.preferredSampleRate : rate;
            RtAudio::StreamParameters params;
            params.deviceId = *device;
            params.nChannels = kStereo;
            RtAudio::StreamOptions options;
            options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_MINIMIZE_LATENCY;
            options.streamName = request_.name;
            unsigned frames = request_.frames;
            audio_->openStream(&params, nullptr, RTAUDIO_FLOAT32, static_cast<unsigned>(rate_), &frames,
                               &AlsaStream::render, this, &options, &onError);
            period_ = static_cast<int>(frames);
            errorsAtStart_ = alsaErrors.load(std::memory_order_relaxed);
            audio_->startStream();
            return audio_->isStreamRunning();
        } catch (const RtAudioError& e) {
            error = e.getMessage();
        } catch (const std::exception& e) {
            error = e.what();
        }
        return false;
    }

    State state() const override {
        const bool broke = alsaErrors.load(std::memory_order_relaxed) != errorsAtStart_;
        return broke || !audio_->isStreamRunning() ? State::failed : State::running;
    }
    std::string failure() const override { return "the ALSA device stopped"; }
    double rate() const override { return rate_; }
    int periodFrames() const override { return period_; }
    std::optional<double> latencyFrames() override {
        return static_cast<double>(audio_->getStreamLatency()) + period_;
    }
    const char* apiName() const override { return "alsa"; }

private:
    static int render(void* output, void*, unsigned frames, double, RtAudioStreamStatus, void* user) {
        auto* self = static_cast<AlsaStream*>(user);
        auto* left = static_cast<float*>(output); // non-interleaved: left's frames, then right's
        self->renderer_.planar(*self->request_.gate, self->request_.token, static_cast<int>(frames), left, left + frames);
        return 0;
    }

    StreamRequest request_;
    RouteRenderer renderer_;
    std::unique_ptr<RtAudio> audio_;
    double rate_ = 48000;
    int period_ = 0;
    std::uint64_t errorsAtStart_ = 0;
};

} // namespace

std::unique_ptr<OutputStream> openAlsaStream(const StreamRequest& request, double rate, std::string& error) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(&quietAlsa); });
    auto stream = std::make_unique<AlsaStream>(request);
    if (!stream->open(rate, error)) return nullptr;
    return stream;
}

} // namespace padloom
