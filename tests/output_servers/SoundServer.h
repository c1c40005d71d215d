#pragma once
// The three sound servers the output engine is tested on, each run privately by a script of
// tests/support (started once per test run by a CTest fixture): how a test process reaches
// one, kills it, restarts it, records what its sink plays and counts our clients on it.

#include "output/AudioEngine.h"
#include "support/JackRecorder.h"
#include "support/PulseMonitorRecorder.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace padloom::test {

struct SoundServer {
    std::string name; ///< "pipewire", "pulse" or "jack", as the engine names its API
    AudioEngine::Api api;
};

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

inline std::string stateDir(const SoundServer& s) {
    if (s.name == "pipewire") return env("PADLOOM_PIPEWIRE_STATE");
    if (s.name == "pulse") return env("PADLOOM_PULSE_STATE");
    return env("PADLOOM_JACK_STATE");
}

/// Points this process at the server only: the other servers' sockets are not in reach.
inline void enter(const SoundServer& s) {
    const std::string run = stateDir(s) + "/run";
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", run.c_str(), 1);
    setenv("PULSE_RUNTIME_PATH", (run + "/pulse").c_str(), 1);
    unsetenv("PULSE_SERVER");
    const std::string jack = s.name == "jack" ? env("PADLOOM_JACK_NAME") : "padloom-absent-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", jack.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
}

/// Starts (or restarts) the server with its script; true once it answers.
inline bool startServer(const SoundServer& s) {
    const std::string dir = env("PADLOOM_SUPPORT_DIR");
    std::string cmd;
    if (s.name == "pipewire") cmd = dir + "/pipewire-server.sh start '" + stateDir(s) + "'";
    if (s.name == "pulse") cmd = dir + "/pulseaudio-server.sh start '" + stateDir(s) + "'";
    if (s.name == "jack") cmd = dir + "/jack-server.sh start '" + env("PADLOOM_JACK_NAME") + "' '" + stateDir(s) + "'";
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

/// Kills the server's processes outright (SIGKILL), as a crash would.
inline void killServer(const SoundServer& s) {
    std::vector<std::string> pidfiles;
    if (s.name == "pipewire") {
        for (const char* p : {"pipewire-pulse", "wireplumber", "pipewire"}) pidfiles.push_back(stateDir(s) + "/" + p + ".pid");
    } else if (s.name == "pulse") {
        pidfiles.push_back(stateDir(s) + "/pulseaudio.pid");
    } else {
        pidfiles.push_back(stateDir(s) + "/jackd-" + env("PADLOOM_JACK_NAME") + ".pid");
    }
    std::vector<pid_t> pids;
    for (const auto& f : pidfiles) {
        pid_t pid = 0;
        if (std::ifstream(f) >> pid && pid > 0 && kill(pid, SIGKILL) == 0) pids.push_back(pid);
    }
    // Gone once the pid is free (they are the scripts' children, reaped by init).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (pid_t pid : pids)
        while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

/// Output of a shell command.
inline std::string capture(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline int countOf(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

/// Streams of ours the server lists now.
inline int ourClients(const SoundServer& s) {
    if (s.name == "jack") return countOf(capture("jack_lsp 2>/dev/null"), "Padloom Audio:out_l");
    return countOf(capture("pactl list sink-inputs 2>/dev/null"), "application.name = \"Padloom\"");
}

/// What the sink plays: its monitor on PipeWire and PulseAudio; on JACK, our own ports
/// connected to a recording client.
class SinkMonitor {
public:
    SinkMonitor(const SoundServer& s, unsigned rate, std::size_t capacity) {
        if (s.name == "jack") {
            jack_ = std::make_unique<JackRecorder>("padloom-recorder", capacity);
            if (!jack_->ok() || !jack_->connectFrom("^Padloom Audio:")) jack_.reset();
        } else {
            pulse_ = std::make_unique<PulseMonitorRecorder>("padloom-null.monitor", rate, capacity);
            if (!pulse_->ok()) pulse_.reset();
        }
    }
    bool ok() const { return jack_ || pulse_; }
    void start() { jack_ ? jack_->startRecording() : pulse_->startRecording(); }
    void stop() { jack_ ? jack_->stopRecording() : pulse_->stopRecording(); }
    std::vector<float> recorded(int channel) const { return jack_ ? jack_->recorded(channel) : pulse_->recorded(channel); }
    double timeOfFrame(std::size_t frame) const { return jack_ ? jack_->timeOfFrame(frame) : pulse_->timeOfFrame(frame); }

private:
    std::unique_ptr<JackRecorder> jack_;
    std::unique_ptr<PulseMonitorRecorder> pulse_;
};

// Polls the engine as the window's timer does until `done`; false once `limit` has passed.
template <class F> bool pollUntil(AudioEngine& engine, std::chrono::milliseconds limit, F done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        engine.poll(AudioEngine::monotonicNow());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace padloom::test
