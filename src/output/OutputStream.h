#pragma once

#include "dsp/RenderGate.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace padloom {

/// What an output stream is asked for when it opens.
struct StreamRequest {
    RenderGate* gate = nullptr; ///< the callback renders through it with `token`
    std::uint32_t token = 0;
    std::string name;           ///< client, node or stream name the server shows
    unsigned frames = 256;      ///< period asked of the server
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
};

std::unique_ptr<OutputStream> openPipeWireStream(const StreamRequest& request, std::string& error);
std::unique_ptr<OutputStream> openPulseStream(const StreamRequest& request, std::string& error);
std::unique_ptr<OutputStream> openJackStream(const StreamRequest& request, std::string& error);
std::unique_ptr<OutputStream> openAlsaStream(const StreamRequest& request, double rate, std::string& error);

} // namespace padloom
