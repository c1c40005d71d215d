#include "output/AudioEngine.h"
#include "base/MonotonicClock.h"
#include "base/SystemLog.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

namespace padloom {
namespace {

constexpr double kFallbackRate = 48000;
constexpr double kLowestRate = 8000;     // below this a server reported nothing usable
constexpr double kLatencySettleS = 0.3;  // the server's timing settles within a few periods
constexpr auto kStartPoll = std::chrono::milliseconds(5);

} // namespace

AudioEngine::Options AudioEngine::Options::fromEnvironment() {
    Options options;
    if (const char* forced = std::getenv("PADLOOM_AUDIO_API")) {
        const std::string_view name(forced);
        if (name == "pipewire") options.api = Api::pipewire;
        if (name == "jack") options.api = Api::jack;
        if (name == "pulse") options.api = Api::pulse;
        if (name == "alsa") options.api = Api::alsa;
    }
    return options;
}

double AudioEngine::monotonicNow() { return monotonicSeconds(); }

AudioEngine::AudioEngine(Options options)
    : options_(std::move(options)), mixer_(std::make_shared<MixerDSP>(kFallbackRate)),
      tap_(std::make_unique<RecordTap>()), gate_(std::make_unique<RenderGate>(*mixer_, tap_.get())), ticksAtCreation_(renderTicks()),
      secondsAtCreation_(monotonicNow()), route_(std::make_unique<HeadphoneRoute>()) {
    // Wait for the first stream so that the mixer starts at the server's rate.
    const double begin = monotonicNow();
    poll(begin);
    while (stream_ && !granted_ && monotonicNow() - begin < options_.startSeconds) {
        std::this_thread::sleep_for(kStartPoll);
        poll(monotonicNow());
    }
}

AudioEngine::~AudioEngine() { retire(); }

std::optional<int> AudioEngine::bufferFrames() const {
    if (!running()) return std::nullopt;
    return stream_->periodFrames();
}

std::optional<double> AudioEngine::latencySeconds() const {
    if (!running() || !latencyFrames_) return std::nullopt;
    return *latencyFrames_ / mixer_->sampleRate();
}

std::uint64_t AudioEngine::dropouts() const {
    return dropoutsBefore_ + (stream_ ? stream_->dropouts() : 0);
}

bool AudioEngine::running() const {
    return stream_ && granted_ && stream_->state() == OutputStream::State::running;
}

std::unique_ptr<OutputStream> AudioEngine::open(Api api, std::string& error) {
    StreamRequest request;
    request.gate = gate_.get();
    request.token = gate_->newToken();
    request.name = options_.clientName;
    request.frames = options_.requestFrames;
    request.route = route_.get();
    std::unique_ptr<OutputStream> stream;
    switch (api) {
    case Api::pipewire: stream = openPipeWireStream(request, error); break;
    case Api::pulse: stream = openPulseStream(request, error); break;
    case Api::jack: stream = openJackStream(request, error); break;
    case Api::alsa: stream = openAlsaStream(request, mixer_->sampleRate(), error); break;
    case Api::automatic: break;
    }
    if (stream) token_ = request.token;
    return stream;
}

std::string AudioEngine::failureReason(Api forced, const std::string& firstError) {
    // In the automatic choice every server was tried: the first one's error alone ("no JACK
    // server") would name a server the user never chose.
    if (forced == Api::automatic) return "tried JACK, PipeWire, PulseAudio and ALSA";
    return firstError.empty() ? std::string("unknown error") : firstError;
}

bool AudioEngine::start(double now) {
    std::vector<Api> order{options_.api};
    if (options_.api == Api::automatic) order = {Api::jack, Api::pipewire, Api::pulse, Api::alsa};
    std::string reason;
    for (const Api api : order) {
        std::string error;
        auto stream = open(api, error);
        if (!stream) {
            if (reason.empty()) reason = error;
            continue;
        }
        // PipeWire's JACK runs at the graph's quantum (1024 frames unless someone asks for
        // less); a native PipeWire stream asks for our period. A JACK server that runs at a
        // larger period than ours gives way to PipeWire when PipeWire answers.
        if (options_.api == Api::automatic && api == Api::jack &&
            stream->periodFrames() > static_cast<int>(options_.requestFrames)) {
            const std::uint32_t jackToken = token_;
            std::string ignored;
            if (auto native = open(Api::pipewire, ignored)) {
                stream = std::move(native);
            } else {
                token_ = jackToken;
            }
        }
        stream_ = std::move(stream);
        ++streamsOpened_;
        apiName_ = stream_->apiName();
        openedAt_ = now;
        granted_ = false;
        return true;
    }
    reportFailure(failureReason(options_.api, reason));
    return false;
}

void AudioEngine::handOver(double now) {
    // No stream renders while the gate is closed, so the mixer can move to the server's rate.
    const double rate = stream_->rate();
    if (rate >= kLowestRate && rate != mixer_->sampleRate()) {
        mixer_->setSampleRate(rate);
        say(kRatePrefix + std::to_string(static_cast<long>(std::lround(rate))) +
            " Hz; the mixer follows it");
    }
    gate_->open(token_);
    granted_ = true;
    grantedAt_ = now;
    lastProgress_ = now;
    lastCallbacks_ = gate_->stats().callbacks;
    latencyFrames_.reset();
    latencyReadAt_ = 0;
    failureReported_ = false;
    problem_.clear();
}

void AudioEngine::retire() {
    closeHeadphones();
    gate_->close();
    if (stream_) dropoutsBefore_ += stream_->dropouts();
    granted_ = false;
    latencyFrames_.reset();
    stream_.reset();
}

void AudioEngine::shutdown() {
    shutDown_ = true;
    retire();
}

void AudioEngine::poll(double now) {
    if (shutDown_) return;
    if (stream_) {
        switch (stream_->state()) {
        case OutputStream::State::starting:
            if (now - openedAt_ <= options_.startSeconds) return;
            reportFailure("the audio server did not start the stream");
            retire();
            nextAttempt_ = now + options_.retrySeconds;
            return;
        case OutputStream::State::failed:
            retire();
            nextAttempt_ = now; // the server may already be back
            break;
        case OutputStream::State::running: {
            if (!granted_) {
                handOver(now);
                return;
            }
            const std::uint64_t count = gate_->stats().callbacks;
            // A stream the server holds still on purpose (its sink suspended) has not stalled.
            if (count != lastCallbacks_ || stream_->held()) {
                lastCallbacks_ = count;
                lastProgress_ = now;
            }
            if (now - lastProgress_ > options_.stallSeconds) {
                retire();
                nextAttempt_ = now;
                break;
            }
            stream_->maintain(now);
            updateHeadphones(now);
            if (now - grantedAt_ >= kLatencySettleS && now - latencyReadAt_ >= kLatencyRefreshSeconds) {
                latencyReadAt_ = now;
                if (const auto frames = stream_->latencyFrames()) latencyFrames_ = frames;
            }
            reportStream(now);
            return;
        }
        }
    }
    if (now < nextAttempt_) return;
    if (!start(now)) nextAttempt_ = now + options_.retrySeconds;
}

void AudioEngine::setHeadphones(const HeadphoneTarget& target) {
    if (target == headphones_) return;
    closeHeadphones();
    headphones_ = target;
    headphoneProblem_.clear();
    nextPhonesTry_ = 0;
}

HeadphoneTarget AudioEngine::headphonesPlaying() const {
    if (!running()) return {};
    switch (route_->mode()) {
    case HeadphoneMode::none: return {};
    case HeadphoneMode::split: return headphones_;
    case HeadphoneMode::cuePorts:
    case HeadphoneMode::ring: return headphoneProblem_.empty() ? headphones_ : HeadphoneTarget{};
    }
    return {};
}

std::vector<OutputDevice> AudioEngine::outputs() const {
    if (!running()) return {};
    return stream_->outputs();
}

void AudioEngine::closeHeadphones() {
    // The master stops feeding the ring before its reader goes.
    route_->setMode(HeadphoneMode::none);
    phones_.reset();
    follower_.reset();
}

void AudioEngine::setHeadphoneProblem(const std::string& problem) {
    if (problem == headphoneProblem_) return;
    headphoneProblem_ = problem;
    if (!problem.empty()) say(kHeadphonesPrefix + problem);
}

void AudioEngine::updateHeadphones(double now) {
    switch (headphones_.kind) {
    case HeadphoneTarget::Kind::none: route_->setMode(HeadphoneMode::none); return;
    case HeadphoneTarget::Kind::split: route_->setMode(HeadphoneMode::split); return;
    case HeadphoneTarget::Kind::output: break;
    }
    const std::string& name = headphones_.output;
    const std::string quoted = "\u201c" + name + "\u201d";
    if (apiName_ == "alsa") {
        route_->setMode(HeadphoneMode::none);
        setHeadphoneProblem("a second output needs PipeWire, PulseAudio or JACK; headphones play nowhere");
        return;
    }
    bool present = false;
    for (const OutputDevice& device : stream_->outputs()) present = present || device.name == name;
    if (apiName_ == "jack") {
        // JACK's headphone ports run in the master's own cycle: no second stream, no ring.
        stream_->setCueTarget(name);
        route_->setMode(HeadphoneMode::cuePorts);
        if (!present) {
            setHeadphoneProblem(quoted + " is not there (ports gone); headphones play nowhere until it returns");
        } else if (stream_->cueConnected()) {
            setHeadphoneProblem("");
        }
        return;
    }
    if (phones_) {
        const OutputStream::State state = phones_->state();
        std::string lost;
        if (!present) lost = quoted + " went away; headphones play nowhere until it returns";
        else if (state == OutputStream::State::failed) lost = "the stream to " + quoted + " failed; trying again";
        else if (state == OutputStream::State::starting && now - phonesOpenedAt_ > options_.startSeconds)
            lost = quoted + " did not start the headphone stream; trying again";
        if (lost.empty()) {
            if (state == OutputStream::State::running) setHeadphoneProblem("");
            return;
        }
        closeHeadphones();
        setHeadphoneProblem(lost);
        nextPhonesTry_ = now + options_.retrySeconds;
        return;
    }
    if (!present) {
        setHeadphoneProblem(quoted + " is not there; headphones play nowhere until it is");
        return;
    }
    if (now < nextPhonesTry_) return;
    nextPhonesTry_ = now + options_.retrySeconds;
    follower_ = std::make_unique<CueFollower>(route_->ring(), mixer_->sampleRate());
    StreamRequest request;
    request.gate = gate_.get();
    request.name = options_.clientName + " Headphones";
    request.frames = options_.requestFrames;
    request.follower = follower_.get();
    request.target = name;
    request.rate = mixer_->sampleRate();
    std::string error;
    if (follower_->ok()) {
        phones_ = apiName_ == "pipewire" ? openPipeWireStream(request, error) : openPulseStream(request, error);
    } else {
        error = "no sample-rate converter";
    }
    if (!phones_) {
        follower_.reset();
        setHeadphoneProblem("the stream to " + quoted + " did not open (" + error + "); trying again");
        return;
    }
    ++phonesOpened_;
    phonesOpenedAt_ = now;
    route_->setMode(HeadphoneMode::ring);
}

void AudioEngine::reportStream(double now) {
    if (!realtimeSaid_) {
        const std::string refusal = stream_->realtimeRefusal();
        if (!refusal.empty()) {
            realtimeSaid_ = true;
            say(kRealtimePrefix + refusal + "; expect dropouts under load");
        }
    }
    const std::uint64_t total = dropouts();
    if (total != dropoutsSaid_ && now - dropoutsSaidAt_ >= kDropoutReportSeconds) {
        say(kDropoutPrefix + std::to_string(total - dropoutsSaid_) + " more on " + apiName_ + ", " +
            std::to_string(total) + " since the start");
        dropoutsSaid_ = total;
        dropoutsSaidAt_ = now;
    }
}

void AudioEngine::reportFailure(const std::string& reason) {
    problem_ = reason.empty() ? std::string("unknown error") : reason;
    if (failureReported_) return;
    failureReported_ = true;
    say(kFailurePrefix + (reason.empty() ? std::string("unknown error") : reason));
}

void AudioEngine::say(const std::string& line) {
    systemLog(line);
}

AudioEngine::CallbackStats AudioEngine::callbackStats() const {
    const RenderGate::Stats raw = gate_->stats();
    CallbackStats stats;
    stats.callbacks = raw.callbacks;
    stats.frames = raw.frames;
#if defined(__x86_64__) || defined(__i386__)
    const double elapsed = monotonicNow() - secondsAtCreation_;
    const double ticksPerSecond =
        elapsed > 0 ? static_cast<double>(renderTicks() - ticksAtCreation_) / elapsed : 1.0;
#else
    const double ticksPerSecond = 1e9; // steady_clock counts nanoseconds here
#endif
    stats.busySeconds = static_cast<double>(raw.busyTicks) / ticksPerSecond;
    stats.maxSeconds = static_cast<double>(raw.maxTicks) / ticksPerSecond;
    return stats;
}

} // namespace padloom
