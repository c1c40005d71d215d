#pragma once

#include "dsp/RenderGate.h"
#include "output/CueFollower.h"
#include "output/HeadphoneRoute.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace padloom {

/// An output of the running server the headphones can play on.
struct OutputDevice {
    std::string name;        ///< the server's name: node, sink, or JACK input port
    std::string description; ///< what a menu shows
};

/// What an output stream is asked for when it opens.
struct StreamRequest {
    RenderGate* gate = nullptr; ///< the callback renders through it with `token`
    std::uint32_t token = 0;
    std::string name;           ///< client, node or stream name the server shows
    unsigned frames = 256;      ///< period asked of the server
    HeadphoneRoute* route = nullptr; ///< what the master's callback does with the headphone mix
    /// Set for a headphone stream: it plays what this reads from the route's ring, at `rate`,
    /// on output `target` only (never moved to another).
    CueFollower* follower = nullptr;
    std::string target;
    double rate = 0;
};

/// One connection to one audio server, playing whatever the gate lets its token render. The
/// stream opens at the server's own rate (the engine makes the mixer follow it before it opens
/// the gate). Failures of the server are only noted by the server's threads; the owner reads
/// them with `state` and destroys the stream, which is the only place it is closed. Nothing
/// here blocks on a server that is gone. main thread only, unless said otherwise
class OutputStream {
public:
    enum class State { starting, running, failed };

    virtual ~OutputStream() = default;
    /// Where the stream is; `failed` is final. never blocks
    virtual State state() const = 0;
    /// Why it failed, once `failed`.
    virtual std::string failure() const = 0;
    /// The rate the server plays this stream at, once running.
    virtual double rate() const = 0;
    /// Frames per period the server runs the stream with, once running.
    virtual int periodFrames() const = 0;
    /// The whole output latency in frames (this stream's period and everything the server and
    /// device add after it), as the server reports it now; empty until it knows.
    virtual std::optional<double> latencyFrames() = 0;
    /// "pipewire", "pulse", "jack" or "alsa".
    virtual const char* apiName() const = 0;

    /// Keeps what the stream depends on in order while it runs (its connections to the
    /// device, for one); `now` is CLOCK_MONOTONIC seconds. At most a few short requests to a
    /// server that answers, none to one that has gone.
    virtual void maintain(double now) { (void)now; }
    /// True while the server holds the stream still on purpose (its sink is suspended): no
    /// callbacks then is no failure.
    virtual bool held() const { return false; }
    /// Times the server ran out of what this stream had given it (or, on JACK, missed a
    /// cycle) since the stream opened. any thread
    virtual std::uint64_t dropouts() const { return 0; }
    /// Why the thread that renders runs without real-time scheduling, once known; empty when
    /// it has it or the server's library sees to it.
    virtual std::string realtimeRefusal() const { return {}; }

    /// The other outputs of this server, as it lists them now (hot-plugs included); the
    /// stream's own output is among them. main thread only
    virtual std::vector<OutputDevice> outputs() { return {}; }
    /// For a stream with headphone ports of its own (JACK): registers them, and connects them
    /// to `target` whenever it is there (empty: connected by the user). main thread only
    virtual void setCueTarget(const std::string& target) { (void)target; }
    /// True when the headphone ports feed their target now. main thread only
    virtual bool cueConnected() { return false; }
};

std::unique_ptr<OutputStream> openPipeWireStream(const StreamRequest& request, std::string& error);
std::unique_ptr<OutputStream> openPulseStream(const StreamRequest& request, std::string& error);
std::unique_ptr<OutputStream> openJackStream(const StreamRequest& request, std::string& error);
std::unique_ptr<OutputStream> openAlsaStream(const StreamRequest& request, double rate, std::string& error);

} // namespace padloom
