// Output through a JACK server with libjack directly: two ports connected to the physical
// playback ports, the server's own rate and period.
#include "audio/OutputStream.h"
#include "jack/JackLibrary.h"

#include <jack/jack.h>

#include <atomic>
#include <cstdint>

namespace padloom {
namespace {

class JackStream final : public OutputStream {
public:
    explicit JackStream(const StreamRequest& request) : request_(request) {}
    ~JackStream() override {
        if (!client_) return;
        // After a shutdown notice the server is gone and the process thread has stopped;
        // closing then only frees what the library holds.
        if (JackLibrary::reclaimed(generation_)) return; // libjack has closed it already
        if (!failed_.load(std::memory_order_acquire)) jack_deactivate(client_);
        JackLibrary::close(client_, generation_);
    }

    bool open(std::string& error) {
        client_ = JackLibrary::open(request_.name.c_str(), generation_);
        if (!client_) {
            error = "no JACK server";
            return false;
        }
        rate_ = jack_get_sample_rate(client_);
        period_ = static_cast<int>(jack_get_buffer_size(client_));
        ports_[0] = jack_port_register(client_, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        ports_[1] = jack_port_register(client_, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        if (!ports_[0] || !ports_[1]) {
            error = "JACK refused the output ports";
            return false;
        }
        jack_set_process_callback(client_, &JackStream::process, this);
        jack_set_buffer_size_callback(client_, &JackStream::bufferSize, this);
        jack_on_info_shutdown(client_, &JackStream::shutdown, this);
        if (jack_activate(client_) != 0) {
            error = "the JACK client did not activate";
            return false;
        }
        if (const char** playback = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                                   JackPortIsPhysical | JackPortIsInput)) {
            for (int i = 0; i < 2 && playback[i]; ++i)
                jack_connect(client_, jack_port_name(ports_[i]), playback[i]);
            jack_free(playback);
        }
        return true;
    }

    State state() const override {
        return failed_.load(std::memory_order_acquire) ? State::failed : State::running;
    }
    std::string failure() const override { return "the JACK server went away"; }
    double rate() const override { return rate_; }
    int periodFrames() const override { return period_.load(std::memory_order_relaxed); }
    std::optional<double> latencyFrames() override {
        if (failed_.load(std::memory_order_acquire)) return std::nullopt;
        // What the server reports between our port and the device, plus the period we render
        // ahead of it.
        jack_latency_range_t range{};
        jack_port_get_latency_range(ports_[0], JackPlaybackLatency, &range);
        return static_cast<double>(range.max) + period_.load(std::memory_order_relaxed);
    }
    const char* apiName() const override { return "jack"; }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackStream*>(arg);
        auto* left = static_cast<float*>(jack_port_get_buffer(self->ports_[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(self->ports_[1], frames));
        self->request_.gate->render(self->request_.token, static_cast<int>(frames), left, right);
        return 0;
    }
    static int bufferSize(jack_nframes_t frames, void* arg) {
        static_cast<JackStream*>(arg)->period_.store(static_cast<int>(frames), std::memory_order_relaxed);
        return 0;
    }
    static void shutdown(jack_status_t, const char*, void* arg) {
        static_cast<JackStream*>(arg)->failed_.store(true, std::memory_order_release);
    }

    StreamRequest request_;
    jack_client_t* client_ = nullptr;
    std::uint64_t generation_ = 0;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    double rate_ = 0;
    std::atomic<int> period_{0};
    std::atomic<bool> failed_{false};
};

} // namespace

std::unique_ptr<OutputStream> openJackStream(const StreamRequest& request, std::string& error) {
    auto stream = std::make_unique<JackStream>(request);
    if (!stream->open(error)) return nullptr;
    return stream;
}

} // namespace padloom
