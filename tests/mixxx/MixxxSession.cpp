#include "MixxxSession.h"

#include "input_xvfb/XvfbServer.h"
#include "midi/DJSetup.h"
#include "midi/RtMidiPort.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <numbers>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace padloom::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The two tracks Mixxx plays: clicks at 120 and 126 BPM over a quiet bass tone, strong
// enough for Mixxx's beat tracker, 30 s at 44100 Hz, 16-bit stereo WAV.
constexpr double kTrackRate = 44100;
constexpr double kTrackSeconds = 30;

void writeClickTrack(const fs::path& path, double bpm, double pitch) {
    const auto frames = static_cast<std::uint32_t>(kTrackSeconds * kTrackRate);
    const std::uint32_t dataBytes = frames * 4;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<std::uint32_t>(kTrackRate));
    u32(static_cast<std::uint32_t>(kTrackRate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    const double beat = 60.0 / bpm;
    std::vector<std::int16_t> block;
    block.reserve(2 * 4096);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = i / kTrackRate;
        const double phase = std::fmod(t, beat);
        double v = 0.1 * std::sin(2 * std::numbers::pi * 55 * t);
        if (phase < 0.03) v += 0.8 * std::sin(2 * std::numbers::pi * pitch * t) * std::exp(-phase * 60);
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000));
        block.push_back(s);
        block.push_back(s);
        if (block.size() == block.capacity() || i + 1 == frames) {
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * sizeof(std::int16_t)));
            block.clear();
        }
    }
}

class NoAlerts : public DJSetup::Alerts {
  public:
    void show(const std::string& message, const std::string& text) override {
        shown.push_back(message + ": " + text);
    }
    std::vector<std::string> shown;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

} // namespace

// --- what Mixxx reported ----------------------------------------------------------------

double ControlValues::operator()(const std::string& group, const std::string& key) const {
    const auto it = values_.find(group + "|" + key);
    return it == values_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
}

double ControlValues::deck(int d, const std::string& key) const {
    return (*this)("[Channel" + std::to_string(d + 1) + "]", key);
}

std::string ControlValues::dump() const {
    std::ostringstream out;
    out.precision(17);
    for (const auto& [name, value] : values_)
        out << name << " = " << value << "\n";
    return out.str();
}

// --- the pieces ---------------------------------------------------------------------------

struct MixxxSession::Impl {
    // The socket the PortMidi stand-in inside Mixxx connects to.
    int listenFd = -1;
    int linkFd = -1;
    std::string incoming; // bytes the probe's output sent, not yet matched to a question

    // Another program on the JACK server, listening to our port as Mixxx would on the
    // sequencer; its process callback only copies the bytes into a lock-free ring.
    jack_client_t* jack = nullptr;
    jack_port_t* in = nullptr;
    jack_ringbuffer_t* ring = nullptr;

    std::unique_ptr<XvfbServer> xvfb;
    pid_t mixxx = -1;
    fs::path settings;

    static int process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<Impl*>(arg);
        void* buffer = jack_port_get_buffer(self->in, frames);
        const auto events = jack_midi_get_event_count(buffer);
        for (std::uint32_t i = 0; i < events; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            char record[4] = {static_cast<char>(event.size), 0, 0, 0};
            for (std::size_t b = 0; b < 3 && b < event.size; ++b)
                record[b + 1] = static_cast<char>(event.buffer[b]);
            if (jack_ringbuffer_write_space(self->ring) >= sizeof record)
                jack_ringbuffer_write(self->ring, record, sizeof record);
        }
        return 0;
    }

    bool openJack() {
        jack_status_t status{};
        jack = jack_client_open("padloom-test-mixxx-link", JackNoStartServer, &status);
        if (!jack) return false;
        ring = jack_ringbuffer_create(1 << 16);
        in = jack_port_register(jack, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_set_process_callback(jack, &Impl::process, this);
        return in && ring && jack_activate(jack) == 0;
    }

    bool sendRecord(std::uint8_t device, const MidiBytes& m) {
        const std::uint8_t record[4] = {device, m[0], m[1], m[2]};
        return linkFd >= 0 && ::write(linkFd, record, sizeof record) == static_cast<ssize_t>(sizeof record);
    }

    // Accepts the stand-in's connection when it has come.
    void acceptLink() {
        if (linkFd >= 0 || listenFd < 0) return;
        pollfd p{listenFd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 1) linkFd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // Reads what the probe sent until the answer to `question` is complete or the deadline.
    std::optional<std::string> answer(int question, Clock::time_point deadline) {
        const std::string head{'\xF0', '\x7D', static_cast<char>(question)};
        for (;;) {
            const auto at = incoming.find(head);
            if (at != std::string::npos) {
                const auto end = incoming.find('\xF7', at);
                if (end != std::string::npos) {
                    std::string text = incoming.substr(at + 3, end - at - 3);
                    incoming.erase(0, end + 1);
                    return text;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || linkFd < 0) return std::nullopt;
            pollfd p{linkFd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
            char buffer[4096];
            const ssize_t n = ::read(linkFd, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            incoming.append(buffer, static_cast<std::size_t>(n));
        }
    }

    void stopMixxx() {
        if (mixxx <= 0) return;
        ::kill(mixxx, SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (::waitpid(mixxx, nullptr, WNOHANG) == mixxx) {
                mixxx = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(mixxx, SIGKILL);
        ::waitpid(mixxx, nullptr, 0);
        mixxx = -1;
    }

    ~Impl() {
        stopMixxx();
        if (jack) jack_client_close(jack);
        if (ring) jack_ringbuffer_free(ring);
        if (linkFd >= 0) ::close(linkFd);
        if (listenFd >= 0) ::close(listenFd);
    }
};

// --- the session --------------------------------------------------------------------------

MixxxSession::MixxxSession() : impl_(std::make_unique<Impl>()), folder_(PADLOOM_MIXXX_WORKDIR) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::create_directories(folder_);
    const fs::path home = folder_ / "home";
    impl_->settings = home / ".mixxx";

    // Our mapping goes in with our own installer, as a user would install it.
    const auto mappings = DJSetup::mappings();
    if (!mappings) {
        error_ = "no mappings folder";
        return;
    }
    NoAlerts alerts;
    // No program is running in this fresh home; Mixxx starts only after the installation.
    DJSetup::install(DJSetup::mixxx(home), alerts, DJSetup::Environment{mappings, [] {
                         return std::vector<std::string>{};
                     }});
    if (alerts.shown.size() != 1 || alerts.shown[0].rfind("Mixxx is set up", 0) != 0) {
        error_ = "installer: " + (alerts.shown.empty() ? std::string("no alert") : alerts.shown[0]);
        return;
    }
    const fs::path controllers = impl_->settings / "controllers";
    for (const char* name : {"ControlProbe.midi.xml", "ControlProbe.js"})
        fs::copy_file(fs::path(PADLOOM_SOURCE_DIR) / "tests/mixxx/probe" / name, controllers / name);
    // Both controllers enabled with their mappings, as Mixxx's preferences would store them.
    std::ofstream(impl_->settings / "mixxx.cfg") << "[Controller]\nPadloom 1\nControl_Probe 1\n\n"
                                                    "[ControllerPreset]\nPadloom Padloom.midi.xml\n"
                                                    "Control_Probe ControlProbe.midi.xml\n";
    writeClickTrack(folder_ / "deck1-120.wav", 120, 880);
    writeClickTrack(folder_ / "deck2-126.wav", 126, 660);

    // The stand-in's socket.
    const fs::path socketPath = folder_ / "portmidi.sock";
    impl_->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (impl_->listenFd < 0 || ::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listenFd, 1) != 0) {
        error_ = "cannot listen on " + socketPath.string();
        return;
    }

    // Padloom first: Mixxx opens MIDI ports only when it starts.
    auto port = midi::RtMidiPort::create({RtMidi::UNIX_JACK});
    if (!port) {
        error_ = "no JACK MIDI port (is the private JACK server running?)";
        return;
    }
    if (!impl_->openJack() || jack_connect(impl_->jack, "Padloom:Padloom", jack_port_name(impl_->in)) != 0) {
        error_ = "cannot listen to Padloom:Padloom on JACK";
        return;
    }
    AppModel::Services services;
    services.midiPort = std::move(port);
    services.settings = &settings_;
    model_ = AppModel::create(true, std::move(services));
    model_->midi().onSend = [this](const MidiBytes&) { ++sent_; };

    impl_->xvfb = std::make_unique<XvfbServer>("1280x1024x24");
    if (impl_->xvfb->display().empty()) {
        error_ = "Xvfb did not start";
        return;
    }

    const auto started = Clock::now();
    impl_->mixxx = ::fork();
    if (impl_->mixxx == 0) {
        const int log = ::open((folder_ / "mixxx-output.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("DISPLAY", impl_->xvfb->display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("LD_PRELOAD", PADLOOM_PORTMIDI_STANDIN_LIB, 1);
        ::setenv("PADLOOM_PORTMIDI_STANDIN", socketPath.c_str(), 1);
        const std::string track1 = (folder_ / "deck1-120.wav").string();
        const std::string track2 = (folder_ / "deck2-126.wav").string();
        // Mixxx's settings folder is ~/.mixxx: a fresh one in this home. (Mixxx 2.3 would
        // also take a --settingsPath folder for a track to load.)
        ::execlp("mixxx", "mixxx", "--logLevel", "debug",
                 track1.c_str(), track2.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }

    // On a first start Mixxx asks for a music folder; the session has none to give. Then it
    // loads and analyses both tracks; the session is ready when the probe reports both.
    const auto deadline = started + std::chrono::seconds(180);
    ControlValues last;
    while (Clock::now() < deadline) {
        if (::waitpid(impl_->mixxx, nullptr, WNOHANG) == impl_->mixxx) {
            impl_->mixxx = -1;
            error_ = "Mixxx exited during its start";
            return;
        }
        impl_->xvfb->xdotool("search --name \"Choose music library directory\" key --window %1 Escape");
        impl_->acceptLink();
        if (impl_->linkFd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const int question = nextQuestion_;
        nextQuestion_ = nextQuestion_ % 127 + 1;
        impl_->sendRecord(1, {0x90, 0x00, static_cast<std::uint8_t>(question)});
        const auto text = impl_->answer(question, Clock::now() + std::chrono::seconds(2));
        if (!text) continue;
        std::map<std::string, double> parsed;
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            const auto bar = line.rfind('|');
            if (bar != std::string::npos) parsed[line.substr(0, bar)] = std::strtod(line.c_str() + bar + 1, nullptr);
        }
        last = ControlValues(std::move(parsed));
        if (last.deck(0, "track_samples") > 0 && last.deck(1, "track_samples") > 0 && last.deck(0, "bpm") > 0 &&
            last.deck(1, "bpm") > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (last.empty() || !(last.deck(0, "bpm") > 0 && last.deck(1, "bpm") > 0)) {
        error_ = "Mixxx did not report two analysed tracks within 180 s; last answer:\n" + last.dump();
        return;
    }
    startSeconds_ = secondsSince(started);

    // Controller mode on: the surface's 13 positions go out, and Mixxx takes them.
    model_->setControllerMode(true);
    if (!deliver()) error_ = "the controller-mode switch did not all arrive on JACK";
}

MixxxSession::~MixxxSession() = default;

bool MixxxSession::deliver() {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    const std::size_t first = delivered_.size();
    while (delivered_.size() < sent_) {
        char record[4];
        if (jack_ringbuffer_read_space(impl_->ring) >= sizeof record) {
            jack_ringbuffer_read(impl_->ring, record, sizeof record);
            if (record[0] != 3) continue; // our port sends three-byte messages only
            const MidiBytes m{static_cast<std::uint8_t>(record[1]), static_cast<std::uint8_t>(record[2]),
                              static_cast<std::uint8_t>(record[3])};
            delivered_.push_back(m);
            continue;
        }
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool ok = delivered_.size() == sent_;
    for (std::size_t i = first; i < delivered_.size(); ++i)
        ok = impl_->sendRecord(0, delivered_[i]) && ok;
    return ok;
}

ControlValues MixxxSession::values() {
    const int question = nextQuestion_;
    nextQuestion_ = nextQuestion_ % 127 + 1;
    if (!impl_->sendRecord(1, {0x90, 0x00, static_cast<std::uint8_t>(question)})) return {};
    const auto text = impl_->answer(question, Clock::now() + std::chrono::seconds(15));
    if (!text) return {};
    std::map<std::string, double> parsed;
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
        const auto bar = line.rfind('|');
        if (bar != std::string::npos) parsed[line.substr(0, bar)] = std::strtod(line.c_str() + bar + 1, nullptr);
    }
    return ControlValues(std::move(parsed));
}

ControlValues MixxxSession::waitFor(const std::function<bool(const ControlValues&)>& ready, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    ControlValues v = values();
    while (!(!v.empty() && ready(v)) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        v = values();
    }
    return v;
}

ControlValues MixxxSession::waitForRest(int d, double seconds) {
    // Mixxx publishes positions 15 times a second and spreads a nudge over 25 audio
    // buffers: at rest, answers a tenth of a second apart agree three times running.
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    ControlValues v = values();
    int agreeing = 0;
    while (agreeing < 3 && Clock::now() < deadline) {
        const auto next = Clock::now() + std::chrono::milliseconds(100);
        while (Clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ControlValues w = values();
        agreeing = !w.empty() && w.deck(d, "playposition") == v.deck(d, "playposition") ? agreeing + 1 : 0;
        v = w;
    }
    return v;
}

void MixxxSession::seek(int d, double fraction) {
    impl_->sendRecord(1, {static_cast<std::uint8_t>(0xB0 | d), 0x01,
                          static_cast<std::uint8_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 127))});
}

void MixxxSession::plain(int d) { impl_->sendRecord(1, {static_cast<std::uint8_t>(0xB0 | d), 0x02, 0}); }

std::string MixxxSession::mixxxLog() const { return readAll(impl_->settings / "mixxx.log"); }

} // namespace padloom::test
