// Output through PipeWire natively: one playback stream at the graph's rate that asks for a
// small quantum (node.latency), run on a thread loop of its own.
#include "output/OutputStream.h"
#include "base/MonotonicClock.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/props.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace padloom {
namespace {

constexpr unsigned kChannels = 2;
constexpr std::uint32_t kStride = kChannels * sizeof(float);

class PipeWireStream final : public OutputStream {
public:
    explicit PipeWireStream(const StreamRequest& request) : request_(request), renderer_(request.route) {}

    ~PipeWireStream() override {
        if (loop_) {
            pw_thread_loop_lock(loop_);
            if (stream_) pw_stream_destroy(stream_);
            if (registry_) {
                spa_hook_remove(&registryListener_);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
            }
            if (core_) {
                spa_hook_remove(&coreListener_);
                pw_core_disconnect(core_);
            }
            pw_thread_loop_unlock(loop_);
            pw_thread_loop_stop(loop_);
        }
        if (context_) pw_context_destroy(context_);
        if (loop_) pw_thread_loop_destroy(loop_);
    }

    bool open(std::string& error) {
        loop_ = pw_thread_loop_new("padloom-audio", nullptr);
        if (!loop_) return fail(error, "PipeWire could not make its thread");
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                                  pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
        if (!context_) return fail(error, "PipeWire could not make its context");
        if (pw_thread_loop_start(loop_) != 0) return fail(error, "PipeWire could not start its thread");
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        if (!core_) {
            const int code = errno;
            pw_thread_loop_unlock(loop_);
            return fail(error, std::string("no PipeWire server (") + std::strerror(code) + ")");
        }
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.info = &PipeWireStream::onCoreInfo;
            e.error = &PipeWireStream::onCoreError;
            return e;
        }();
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        // The master stream follows the sinks the graph has, for the headphones' choices.
        if (!request_.follower) {
            static const pw_registry_events registryEvents = [] {
                pw_registry_events e{};
                e.version = PW_VERSION_REGISTRY_EVENTS;
                e.global = &PipeWireStream::onGlobal;
                e.global_remove = &PipeWireStream::onGlobalRemove;
                return e;
            }();
            registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
            if (registry_) pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
        }
        pw_thread_loop_unlock(loop_);
        return true; // the stream follows once the server has said its rate
    }

    State state() const override { return state_.load(std::memory_order_acquire); }
    std::string failure() const override {
        return failed_.load(std::memory_order_acquire) ? "the PipeWire server went away" : "";
    }
    double rate() const override { return rate_.load(std::memory_order_acquire); }
    int periodFrames() const override { return quantum_.load(std::memory_order_relaxed); }
    std::optional<double> latencyFrames() override {
        if (state() != State::running) return std::nullopt;
        pw_time t{};
        pw_thread_loop_lock(loop_);
        const int rc = pw_stream_get_time_n(stream_, &t, sizeof t);
        pw_thread_loop_unlock(loop_);
        if (rc < 0 || t.rate.denom == 0 || t.now == 0) return std::nullopt;
        // The delay is counted at the graph's rate; the stream's own quantum is rendered ahead
        // of it, and whatever sits queued or in a resampler comes on top.
        const double graphRate = static_cast<double>(t.rate.denom) / std::max<std::uint32_t>(1, t.rate.num);
        const double delayFrames = static_cast<double>(t.delay) * rate() / graphRate;
        return delayFrames + static_cast<double>(t.queued) / kStride + static_cast<double>(t.buffered) +
               quantum_.load(std::memory_order_relaxed);
    }
    const char* apiName() const override { return "pipewire"; }
    std::vector<OutputDevice> outputs() override {
        std::vector<OutputDevice> list;
        pw_thread_loop_lock(loop_);
        for (const auto& [id, device] : sinks_) list.push_back(device);
        pw_thread_loop_unlock(loop_);
        return list;
    }
    bool held() const override { return paused_.load(std::memory_order_acquire); }
    std::uint64_t dropouts() const override { return starved_.load(std::memory_order_relaxed); }

private:
    static bool fail(std::string& error, std::string text) {
        error = std::move(text);
        return false;
    }

    void setFailed() {
        failed_.store(true, std::memory_order_release);
        state_.store(State::failed, std::memory_order_release);
    }

    // Loop thread: the server's info arrives right after connecting and names the graph rate.
    static void onCoreInfo(void* data, const pw_core_info* info) {
        auto* self = static_cast<PipeWireStream*>(data);
        if (self->stream_ || !info || !info->props) return;
        double rate = 48000;
        if (const char* r = spa_dict_lookup(info->props, "default.clock.rate")) rate = std::atof(r);
        if (rate < 8000) rate = 48000;
        // A headphone stream plays at the mixer's rate; the graph converts it for its sink.
        if (self->request_.rate >= 8000) rate = self->request_.rate;
        self->rate_.store(rate, std::memory_order_release);
        self->createStream(rate);
    }

    // Loop thread: a node appeared; sinks are kept by id.
    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                         const spa_dict* props) {
        if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
        const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
        const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
        if (!mediaClass || !name || std::strcmp(mediaClass, "Audio/Sink") != 0) return;
        const char* description = spa_dict_lookup(props, PW_KEY_NODE_DESCRIPTION);
        static_cast<PipeWireStream*>(data)->sinks_[id] = {name, description ? description : name};
    }
    static void onGlobalRemove(void* data, std::uint32_t id) { static_cast<PipeWireStream*>(data)->sinks_.erase(id); }

    static void onCoreError(void* data, std::uint32_t id, int, int res, const char*) {
        // EPIPE on the core: the connection to the server broke.
        if (id == PW_ID_CORE && res == -EPIPE) static_cast<PipeWireStream*>(data)->setFailed();
    }

    void createStream(double rate) {
        const unsigned r = static_cast<unsigned>(rate);
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Music",
            PW_KEY_NODE_NAME, request_.name.c_str(), PW_KEY_APP_NAME, "Padloom", nullptr);
        pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", request_.frames, r);
        pw_properties_setf(props, PW_KEY_NODE_RATE, "1/%u", r);
        if (request_.follower) {
            // Only the chosen sink: when it goes the headphones stop, never move to the room.
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, request_.target.c_str());
            pw_properties_set(props, PW_KEY_NODE_DONT_RECONNECT, "true");
        }
        static const pw_stream_events streamEvents = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &PipeWireStream::onStateChanged;
            e.process = &PipeWireStream::onProcess;
            return e;
        }();
        stream_ = pw_stream_new(core_, request_.name.c_str(), props);
        if (!stream_) {
            setFailed();
            return;
        }
        pw_stream_add_listener(stream_, &streamListener_, &streamEvents, this);
        std::uint8_t buffer[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.channels = kChannels;
        info.rate = r;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS);
        if (pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) setFailed();
    }

    static void onStateChanged(void* data, pw_stream_state, pw_stream_state now, const char*) {
        auto* self = static_cast<PipeWireStream*>(data);
        // A headphone stream whose sink went is unlinked, and the session manager may link it
        // to the room's sink before the engine sees the sink gone: it falls silent and ends at
        // once instead.
        if (self->request_.follower && self->connected_ && now != PW_STREAM_STATE_STREAMING) {
            self->silenced_.store(true, std::memory_order_release);
            self->setFailed();
        }
        if (now == PW_STREAM_STATE_ERROR || (now == PW_STREAM_STATE_UNCONNECTED && self->connected_)) {
            self->setFailed();
        } else if (now == PW_STREAM_STATE_STREAMING || now == PW_STREAM_STATE_PAUSED) {
            self->connected_ = true;
        }
        // Paused by the graph (its driver suspended): no cycles then is no failure.
        self->paused_.store(now == PW_STREAM_STATE_PAUSED && self->connected_, std::memory_order_release);
    }

    // The graph's real-time thread.
    static void onProcess(void* data) {
        auto* self = static_cast<PipeWireStream*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(self->stream_);
        if (!b) {
            // The graph still holds every buffer: this cycle goes out without us.
            self->starved_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        spa_data& d = b->buffer->datas[0];
        if (!d.data) {
            pw_stream_queue_buffer(self->stream_, b);
            return;
        }
        std::uint32_t frames = d.maxsize / kStride;
        if (b->requested) frames = std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(b->requested));
        if (self->silenced_.load(std::memory_order_acquire)) {
            std::memset(d.data, 0, frames * kStride);
        } else if (self->request_.follower) {
            self->request_.follower->pull(static_cast<float*>(d.data), static_cast<int>(frames), monotonicSeconds());
        } else {
            self->renderer_.interleaved(*self->request_.gate, self->request_.token, static_cast<int>(frames),
                                        static_cast<float*>(d.data));
        }
        d.chunk->offset = 0;
        d.chunk->stride = kStride;
        d.chunk->size = frames * kStride;
        pw_stream_queue_buffer(self->stream_, b);
        self->quantum_.store(static_cast<int>(frames), std::memory_order_relaxed);
        State starting = State::starting; // a failure noted meanwhile stays
        self->state_.compare_exchange_strong(starting, State::running, std::memory_order_release,
                                             std::memory_order_relaxed);
    }

    StreamRequest request_;
    RouteRenderer renderer_;
    pw_registry* registry_ = nullptr;
    spa_hook registryListener_{};
    std::map<std::uint32_t, OutputDevice> sinks_; // loop thread, or under the loop's lock
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_stream* stream_ = nullptr;
    spa_hook coreListener_{};
    spa_hook streamListener_{};
    bool connected_ = false; // loop thread only
    std::atomic<State> state_{State::starting};
    std::atomic<bool> failed_{false};
    std::atomic<double> rate_{0};
    std::atomic<int> quantum_{0};
    std::atomic<bool> paused_{false};
    std::atomic<bool> silenced_{false}; ///< a headphone stream that lost its sink plays silence
    std::atomic<std::uint64_t> starved_{0};
};

} // namespace

std::unique_ptr<OutputStream> openPipeWireStream(const StreamRequest& request, std::string& error) {
    static std::once_flag init;
    std::call_once(init, [] {
        pw_init(nullptr, nullptr);
        // Connection attempts to an absent server would print warnings; the engine reports
        // failures itself.
        if (!std::getenv("PIPEWIRE_DEBUG")) pw_log_set_level(SPA_LOG_LEVEL_NONE);
    });
    auto stream = std::make_unique<PipeWireStream>(request);
    if (!stream->open(error)) return nullptr;
    return stream;
}

} // namespace padloom
