// Output through a PulseAudio server (or PipeWire's PulseAudio service) with libpulse: a
// playback stream at the default sink's rate with explicit buffer attributes, about two
// periods deep, fed from the threaded main loop's write callback. That thread is put under
// real-time scheduling, as the server's own are; each time the server runs dry the buffer
// grows by a period, up to a bound.
#include "output/OutputStream.h"
#include "base/MonotonicClock.h"
#include "output/RealtimeThread.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include <unistd.h>

namespace padloom {
namespace {

constexpr unsigned kChannels = 2;
constexpr std::size_t kFrameBytes = kChannels * sizeof(float);
constexpr unsigned kTargetPeriods = 2; // what the server keeps queued for us
constexpr unsigned kMostPeriods = 4;   // the most it grows to after running dry: 21 ms at 256

class PulseStream final : public OutputStream {
public:
    explicit PulseStream(const StreamRequest& request) : request_(request), renderer_(request.route) {}

    ~PulseStream() override {
        if (!loop_) return;
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
            pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    bool open(std::string& error) {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return fail(error, "libpulse could not make its main loop");
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Padloom");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Padloom", props);
        pa_proplist_free(props);
        if (!context_) return fail(error, "libpulse could not make its context");
        pa_context_set_state_callback(context_, &PulseStream::onContextState, this);
        // No autospawn: starting a daemon is the desktop's business, not ours.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail(error, std::string("no PulseAudio server (") + pa_strerror(pa_context_errno(context_)) + ")");
        if (pa_threaded_mainloop_start(loop_) < 0) return fail(error, "libpulse could not start its thread");
        // The loop's thread names itself from inside; scheduling it is done from here, so the
        // thread that renders never waits on the system bus.
        pa_threaded_mainloop_lock(loop_);
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        api->defer_new(api, &PulseStream::noteLoopThread, this);
        while (loopThread_ == 0) pa_threaded_mainloop_wait(loop_);
        pa_threaded_mainloop_unlock(loop_);
        realtimeRefusal_ = makeThreadRealtime(loopThread_, kAudioThreadPriority);
        return true;
    }

    State state() const override { return state_.load(std::memory_order_acquire); }
    std::string failure() const override { return "the PulseAudio server went away"; }
    double rate() const override { return rate_.load(std::memory_order_acquire); }
    int periodFrames() const override { return static_cast<int>(request_.frames); }
    std::optional<double> latencyFrames() override {
        if (state() != State::running) return std::nullopt;
        // The latency is only right just after the server sent its timing (between updates
        // libpulse counts our writes but not the sink's reads), so each call asks for a fresh
        // update and returns what the last one gave.
        pa_threaded_mainloop_lock(loop_);
        if (pa_operation* op = pa_stream_update_timing_info(stream_, &PulseStream::onTiming, this))
            pa_operation_unref(op);
        pa_threaded_mainloop_unlock(loop_);
        const double frames = latency_.load(std::memory_order_acquire);
        if (frames < 0) return std::nullopt;
        return frames;
    }
    const char* apiName() const override { return "pulse"; }
    std::vector<OutputDevice> outputs() override {
        pa_threaded_mainloop_lock(loop_);
        std::vector<OutputDevice> list = sinks_;
        pa_threaded_mainloop_unlock(loop_);
        return list;
    }
    bool held() const override { return suspended_.load(std::memory_order_acquire); }
    std::uint64_t dropouts() const override { return dropouts_.load(std::memory_order_relaxed); }
    std::string realtimeRefusal() const override { return realtimeRefusal_; }

private:
    static bool fail(std::string& error, std::string text) {
        error = std::move(text);
        return false;
    }
    void setFailed() { state_.store(State::failed, std::memory_order_release); }

    static void noteLoopThread(pa_mainloop_api* api, pa_defer_event* event, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        api->defer_free(event);
        self->loopThread_ = gettid();
        pa_threaded_mainloop_signal(self->loop_, 0);
    }

    static void onContextState(pa_context* c, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            if (self->request_.follower) {
                // A headphone stream plays at the mixer's rate; the server converts it for its sink.
                self->createStream(static_cast<std::uint32_t>(self->request_.rate));
                break;
            }
            pa_operation_unref(pa_context_get_sink_info_by_name(c, nullptr, &PulseStream::onSinkInfo, self));
            // The master stream follows the server's sinks, for the headphones' choices.
            pa_context_set_subscribe_callback(c, &PulseStream::onSinkEvent, self);
            if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr))
                pa_operation_unref(op);
            self->listSinks(c);
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: self->setFailed(); break;
        default: break;
        }
    }

    void listSinks(pa_context* c) {
        listing_.clear();
        if (pa_operation* op = pa_context_get_sink_info_list(c, &PulseStream::onSinkListed, this)) pa_operation_unref(op);
    }
    static void onSinkListed(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        if (eol != 0) {
            if (eol > 0) self->sinks_ = self->listing_;
            return;
        }
        if (info && info->name)
            self->listing_.push_back({info->name, info->description ? info->description : info->name});
    }
    static void onSinkEvent(pa_context* c, pa_subscription_event_type_t type, std::uint32_t, void* data) {
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_REMOVE)
            static_cast<PulseStream*>(data)->listSinks(c);
    }

    // The default sink's rate becomes the stream's, so the server does not resample.
    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        if (eol < 0) {
            self->setFailed();
            return;
        }
        if (eol > 0 || !info || self->stream_) return;
        self->createStream(info->sample_spec.rate);
    }

    void createStream(std::uint32_t rate) {
        pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, kChannels};
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        stream_ = pa_stream_new(context_, request_.name.c_str(), &format, &map);
        if (!stream_) {
            setFailed();
            return;
        }
        rate_.store(rate, std::memory_order_release);
        pa_stream_set_state_callback(stream_, &PulseStream::onStreamState, this);
        pa_stream_set_write_callback(stream_, &PulseStream::onWrite, this);
        pa_stream_set_underflow_callback(stream_, &PulseStream::onUnderflow, this);
        pa_stream_set_suspended_callback(stream_, &PulseStream::onSuspended, this);
        const auto period = static_cast<std::uint32_t>(request_.frames * kFrameBytes);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = kTargetPeriods * period;
        tlength_ = attr.tlength;
        // The server's choice: play once the queue lacks no more than one request.
        attr.prebuf = static_cast<std::uint32_t>(-1);
        // With the latency adjusted, the server asks in quarters of tlength and gives the sink
        // half of what two requests leave: at 256 frames, 2.7 ms in the sink and 8 ms queued,
        // the same split a plain client asking for 10.7 ms gets.
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        // A headphone stream plays on its sink only: when that goes, the stream ends rather
        // than moving to the room's.
        // Its queue, read at each request, counts in the delay its reader holds: interpolated
        // between the server's timing updates, so that it is right at any instant.
        if (request_.follower)
            flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE | PA_STREAM_INTERPOLATE_TIMING);
        const char* sink = request_.follower ? request_.target.c_str() : nullptr;
        if (pa_stream_connect_playback(stream_, sink, &attr, flags, nullptr, nullptr) < 0) setFailed();
    }

    static void onStreamState(pa_stream* s, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY: {
            // What the server agreed to keep, which may be more than was asked for; growth
            // after a dropout starts from there.
            if (const pa_buffer_attr* kept = pa_stream_get_buffer_attr(s)) self->tlength_ = kept->tlength;
            // The server never asks a headphone stream for more than its buffer at its largest.
            if (self->request_.follower)
                self->request_.follower->expectPulls(static_cast<int>(
                    std::max(self->tlength_, kMostPeriods * static_cast<std::uint32_t>(self->request_.frames * kFrameBytes)) /
                    kFrameBytes));
            self->suspended_.store(pa_stream_is_suspended(s) == 1, std::memory_order_release);
            State starting = State::starting;
            self->state_.compare_exchange_strong(starting, State::running, std::memory_order_release);
            break;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED: self->setFailed(); break;
        default: break;
        }
    }

    // The stream's queue and the sink's own latency, as the server timed them just now.
    static void onTiming(pa_stream* s, int success, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        pa_usec_t usec = 0;
        int negative = 0;
        if (!success || pa_stream_get_latency(s, &usec, &negative) < 0) return;
        self->latency_.store(negative ? 0.0 : static_cast<double>(usec) * self->rate() / 1e6,
                             std::memory_order_release);
    }

    // The sink played everything we had given it: a gap the listener hears. Unless the
    // buffer is at its bound, it grows by a period so the next stretch of load finds more in
    // hand.
    static void onUnderflow(pa_stream* s, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        self->dropouts_.fetch_add(1, std::memory_order_relaxed);
        const auto period = static_cast<std::uint32_t>(self->request_.frames * kFrameBytes);
        const pa_buffer_attr* now = pa_stream_get_buffer_attr(s);
        if (!now || self->tlength_ + period > kMostPeriods * period) return;
        self->tlength_ += period;
        pa_buffer_attr attr = *now;
        attr.tlength = self->tlength_;
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        if (pa_operation* op = pa_stream_set_buffer_attr(s, &attr, nullptr, nullptr)) pa_operation_unref(op);
    }

    // A suspended sink asks for nothing until it resumes; the stream is still good.
    static void onSuspended(pa_stream* s, void* data) {
        static_cast<PulseStream*>(data)->suspended_.store(pa_stream_is_suspended(s) == 1, std::memory_order_release);
    }

    // The main loop's thread asks for more: render straight into the server's memory.
    static void onWrite(pa_stream* s, std::size_t bytes, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        // A headphone stream's frames play after what the server still holds of it (and the
        // sink's own latency): the reader counts that in. Computed by libpulse from its last
        // timing update and the clock; no request to the server, nothing allocated.
        double queued = 0;
        if (self->request_.follower) {
            pa_usec_t usec = 0;
            int negative = 0;
            if (pa_stream_get_latency(s, &usec, &negative) == 0 && !negative)
                queued = static_cast<double>(usec) * self->rate() / 1e6;
        }
        while (bytes >= kFrameBytes) {
            void* out = nullptr;
            std::size_t n = bytes;
            if (pa_stream_begin_write(s, &out, &n) < 0 || !out) return;
            n = std::min(n, bytes); // the buffer offered may be larger than what was asked for
            n -= n % kFrameBytes;
            if (n == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            if (self->request_.follower) {
                self->request_.follower->pull(static_cast<float*>(out), static_cast<int>(n / kFrameBytes), monotonicSeconds(),
                                              queued);
                queued += static_cast<double>(n / kFrameBytes);
            } else {
                self->renderer_.interleaved(*self->request_.gate, self->request_.token,
                                            static_cast<int>(n / kFrameBytes), static_cast<float*>(out));
            }
            if (pa_stream_write(s, out, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= n;
        }
    }

    StreamRequest request_;
    RouteRenderer renderer_;
    std::vector<OutputDevice> sinks_;   ///< loop thread, or under the loop's lock
    std::vector<OutputDevice> listing_; ///< the list being received; loop thread only
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<State> state_{State::starting};
    std::atomic<double> rate_{0};
    std::atomic<double> latency_{-1}; ///< frames, from the last timing update; -1 before one
    std::atomic<bool> suspended_{false};
    std::atomic<std::uint64_t> dropouts_{0};
    std::uint32_t tlength_ = 0; ///< bytes the server keeps queued; loop thread only once connected
    pid_t loopThread_ = 0;      ///< the main loop's thread; written once under the loop's lock
    std::string realtimeRefusal_;
};

} // namespace

std::unique_ptr<OutputStream> openPulseStream(const StreamRequest& request, std::string& error) {
    auto stream = std::make_unique<PulseStream>(request);
    if (!stream->open(error)) return nullptr;
    return stream;
}

} // namespace padloom
