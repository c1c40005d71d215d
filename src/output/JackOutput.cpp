// Output through a JACK server with libjack directly: two ports connected to the physical
// playback ports, the server's own rate and period. The physical ports may come after our
// client (PipeWire's JACK, restarted, shows the device's ports once its session manager has
// set the device up), so the connections are made whenever such ports appear while ours have
// none.
#include "output/OutputStream.h"
#include "jack/JackLibrary.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace padloom {
namespace {

class JackStream final : public OutputStream {
public:
    explicit JackStream(const StreamRequest& request) : request_(request), renderer_(request.route) {}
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
        jack_set_port_registration_callback(client_, &JackStream::portRegistered, this);
        jack_set_xrun_callback(client_, &JackStream::xrun, this);
        if (jack_activate(client_) != 0) {
            error = "the JACK client did not activate";
            return false;
        }
        connectToDevice();
        return true;
    }

    // Called by the engine's poll: wires our ports to the device once it has ports, and again
    // after the device's ports went and came back. Ports a user disconnected by hand while the
    // device stayed stay as they are.
    void maintain(double now) override {
        if (failed_.load(std::memory_order_acquire)) return;
        const bool changed = portsChanged_.exchange(false, std::memory_order_acq_rel);
        // The connections of a port that went are removed around its notice, not always
        // before it: ours are looked at for a while after.
        if (portsGone_.exchange(false, std::memory_order_acq_rel)) recheckUntil_ = now + kRecheckSeconds;
        if (wired_ && now < recheckUntil_ && unconnected()) wired_ = false;
        // A port that has just appeared may not take connections yet: tried again until it does.
        if (!wired_ && (changed || now >= nextTry_)) {
            nextTry_ = now + kRetrySeconds;
            connectToDevice();
        }
        if (cueWanted_) maintainCuePorts(changed);
    }

    void setCueTarget(const std::string& target) override {
        if (cueWanted_ && target == cueTarget_) return;
        cueWanted_ = true;
        cueTarget_ = target;
        cueWired_ = false;
        maintainCuePorts(true);
    }

    bool cueConnected() override {
        jack_port_t* left = cuePorts_[0].load(std::memory_order_acquire);
        return left && !cueTarget_.empty() && jack_port_connected_to(left, cueTarget_.c_str());
    }

    std::vector<OutputDevice> outputs() override {
        std::vector<OutputDevice> list;
        if (failed_.load(std::memory_order_acquire)) return list;
        const char** inputs = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        if (!inputs) return list;
        // Ports in pairs, per client: the first of each pair names it.
        std::string client;
        int index = 0;
        for (int i = 0; inputs[i]; ++i) {
            const std::string port = inputs[i];
            const std::string owner = port.substr(0, port.find(':'));
            if (owner != client) client = owner, index = 0;
            if (index++ % 2 != 0) continue;
            const char* next = inputs[i + 1];
            std::string description = port;
            if (next && std::string(next).rfind(owner + ":", 0) == 0) description += " + " + std::string(next).substr(owner.size() + 1);
            list.push_back({port, description});
        }
        jack_free(inputs);
        return list;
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
        // A server that has not yet carried the device's latency over to our port (PipeWire's
        // JACK after a change) reports it on the device's port we feed.
        double downstream = range.max;
        if (const char** peers = jack_port_get_connections(ports_[0])) {
            for (int i = 0; peers[i]; ++i) {
                if (jack_port_t* peer = jack_port_by_name(client_, peers[i])) {
                    jack_latency_range_t device{};
                    jack_port_get_latency_range(peer, JackPlaybackLatency, &device);
                    downstream = std::max(downstream, static_cast<double>(device.max));
                }
            }
            jack_free(peers);
        }
        return downstream + period_.load(std::memory_order_relaxed);
    }
    const char* apiName() const override { return "jack"; }
    std::uint64_t dropouts() const override { return xruns_.load(std::memory_order_relaxed); }

private:
    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<JackStream*>(arg);
        auto* left = static_cast<float*>(jack_port_get_buffer(self->ports_[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(self->ports_[1], frames));
        // The headphone ports, once registered, share the cycle with the master's.
        float* cue[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i)
            if (jack_port_t* port = self->cuePorts_[i].load(std::memory_order_acquire))
                cue[i] = static_cast<float*>(jack_port_get_buffer(port, frames));
        self->renderer_.planar(*self->request_.gate, self->request_.token, static_cast<int>(frames), left, right,
                               cue[0], cue[1]);
        return 0;
    }
    static int bufferSize(jack_nframes_t frames, void* arg) {
        static_cast<JackStream*>(arg)->period_.store(static_cast<int>(frames), std::memory_order_relaxed);
        return 0;
    }
    static void shutdown(jack_status_t, const char*, void* arg) {
        static_cast<JackStream*>(arg)->failed_.store(true, std::memory_order_release);
    }
    // libjack's notification thread: only noted here, the server may not be called from it.
    static void portRegistered(jack_port_id_t, int registered, void* arg) {
        auto* self = static_cast<JackStream*>(arg);
        if (!registered) self->portsGone_.store(true, std::memory_order_release);
        self->portsChanged_.store(true, std::memory_order_release);
    }
    static int xrun(void* arg) {
        static_cast<JackStream*>(arg)->xruns_.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    bool unconnected() const { return jack_port_connected(ports_[0]) == 0 && jack_port_connected(ports_[1]) == 0; }

    // Connects our ports to the first two physical playback ports; wired once both are.
    void connectToDevice() {
        const char** playback =
            jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
        if (!playback) return;
        int connected = 0;
        for (int i = 0; i < 2 && playback[i]; ++i) {
            const int rc = jack_connect(client_, jack_port_name(ports_[i]), playback[i]);
            if (rc == 0 || rc == EEXIST) ++connected;
        }
        // A device with a single playback port gets the left channel.
        if (connected == 1 && !playback[1]) connected = 2;
        jack_free(playback);
        wired_ = connected == 2;
    }

    // Registers the headphone ports once, and connects them to their target (and the port
    // after it) whenever it is there and they are not.
    void maintainCuePorts(bool changed) {
        if (!cuePorts_[0].load(std::memory_order_relaxed)) {
            jack_port_t* left = jack_port_register(client_, "cue_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            jack_port_t* right = jack_port_register(client_, "cue_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (!left || !right) return;
            cuePorts_[1].store(right, std::memory_order_release);
            cuePorts_[0].store(left, std::memory_order_release);
        }
        if (cueTarget_.empty() || (cueWired_ && !changed)) return;
        cueWired_ = cueConnected();
        if (cueWired_) return;
        const std::string owner = cueTarget_.substr(0, cueTarget_.find(':'));
        const char** inputs =
            jack_get_ports(client_, ("^" + owner + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        if (!inputs) return;
        for (int i = 0; inputs[i]; ++i) {
            if (cueTarget_ != inputs[i]) continue;
            jack_connect(client_, jack_port_name(cuePorts_[0].load()), inputs[i]);
            if (inputs[i + 1]) jack_connect(client_, jack_port_name(cuePorts_[1].load()), inputs[i + 1]);
            break;
        }
        jack_free(inputs);
        cueWired_ = cueConnected();
    }

    StreamRequest request_;
    RouteRenderer renderer_;
    std::atomic<jack_port_t*> cuePorts_[2] = {nullptr, nullptr};
    bool cueWanted_ = false;
    std::string cueTarget_;
    bool cueWired_ = false;
    jack_client_t* client_ = nullptr;
    std::uint64_t generation_ = 0;
    jack_port_t* ports_[2] = {nullptr, nullptr};
    double rate_ = 0;
    std::atomic<int> period_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> portsChanged_{false};
    std::atomic<bool> portsGone_{false};
    std::atomic<std::uint64_t> xruns_{0};
    bool wired_ = false; ///< our ports were connected to the device; main thread only
    double nextTry_ = 0;
    double recheckUntil_ = 0;
    static constexpr double kRetrySeconds = 0.5;
    static constexpr double kRecheckSeconds = 2.0;
};

} // namespace

std::unique_ptr<OutputStream> openJackStream(const StreamRequest& request, std::string& error) {
    auto stream = std::make_unique<JackStream>(request);
    if (!stream->open(error)) return nullptr;
    return stream;
}

} // namespace padloom
