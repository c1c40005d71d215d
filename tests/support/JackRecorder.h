#pragma once
// A JACK client with two input ports that records what reaches them into preallocated
// buffers, for comparing what the engine played with what the mixer renders offline.

#include <jack/jack.h>

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace padloom::test {

class JackRecorder {
public:
    /// Opens client `name` on the default server with room for `capacity` frames per channel.
    JackRecorder(const std::string& name, std::size_t capacity) {
        for (auto& channel : channels_) channel.samples.resize(capacity);
        client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
        if (!client_) return;
        ports_[0] = jack_port_register(client_, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ports_[1] = jack_port_register(client_, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(client_, &JackRecorder::process, this);
        if (jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    ~JackRecorder() {
        if (client_) jack_client_close(client_);
    }
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool ok() const { return client_ != nullptr; }
    jack_client_t* client() const { return client_; }
    unsigned period() const { return client_ ? jack_get_buffer_size(client_) : 0; }
    unsigned rate() const { return client_ ? jack_get_sample_rate(client_) : 0; }

    /// Connects the first two output ports whose names match `pattern` to our inputs.
    bool connectFrom(const std::string& pattern) {
        const char** found = jack_get_ports(client_, pattern.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                            JackPortIsOutput);
        if (!found) return false;
        bool connected = found[0] && found[1];
        for (int i = 0; connected && i < 2; ++i)
            connected = jack_connect(client_, found[i], jack_port_name(ports_[i])) == 0;
        jack_free(found);
        return connected;
    }

    void startRecording() { recording_.store(true, std::memory_order_release); }
    void stopRecording() { recording_.store(false, std::memory_order_release); }
    /// CLOCK_MONOTONIC seconds at which recorded frame `frame` left the ports it came from:
    /// the time of the cycle that carried it, plus its place in that cycle.
    double timeOfFrame(std::size_t frame) const {
        const std::size_t n = stamps_.written.load(std::memory_order_acquire);
        std::size_t start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& s = stamps_.blocks[i];
            if (frame < s.end) return s.seconds + static_cast<double>(frame - start) / rate();
            start = s.end;
        }
        return 0;
    }
    /// The server's frame time (its count of frames since it started, the same for every
    /// client) of recorded frame `frame`; two recorders on one server compare exactly by it.
    std::optional<std::uint64_t> serverFrameOf(std::size_t frame) const {
        const std::size_t n = stamps_.written.load(std::memory_order_acquire);
        std::size_t start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& s = stamps_.blocks[i];
            if (frame < s.end) return s.serverFrame + (frame - start);
            start = s.end;
        }
        return std::nullopt;
    }
    /// The frames recorded on channel 0 (left) or 1 (right) so far.
    std::vector<float> recorded(int channel) const {
        const auto& c = channels_[channel];
        const auto n = c.written.load(std::memory_order_acquire);
        return {c.samples.begin(), c.samples.begin() + static_cast<std::ptrdiff_t>(n)};
    }

private:
    struct Stamp {
        std::size_t end = 0; ///< frames recorded after this cycle
        double seconds = 0;  ///< when the cycle ran
        std::uint64_t serverFrame = 0; ///< the server's frame time at the cycle's start
    };
    struct Stamps {
        std::vector<Stamp> blocks = std::vector<Stamp>(16384);
        std::atomic<std::size_t> written{0};
    };
    struct Channel {
        std::vector<float> samples;
        std::atomic<std::size_t> written{0};
    };

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackRecorder*>(arg);
        if (!self->recording_.load(std::memory_order_acquire)) return 0;
        for (int i = 0; i < 2; ++i) {
            auto& c = self->channels_[i];
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self->ports_[i], frames));
            std::size_t at = c.written.load(std::memory_order_relaxed);
            for (jack_nframes_t f = 0; f < frames && at < c.samples.size(); ++f) c.samples[at++] = in[f];
            c.written.store(at, std::memory_order_release);
        }
        auto& st = self->stamps_;
        const std::size_t i = st.written.load(std::memory_order_relaxed);
        if (i < st.blocks.size()) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            st.blocks[i] = {self->channels_[0].written.load(std::memory_order_relaxed),
                            static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9,
                            jack_last_frame_time(self->client_)};
            st.written.store(i + 1, std::memory_order_release);
        }
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    Channel channels_[2];
    Stamps stamps_;
    std::atomic<bool> recording_{false};
};

} // namespace padloom::test
