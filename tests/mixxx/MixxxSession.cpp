#include "MixxxSession.h"

#include "ClickTrack.h"
#include "JackMidiTap.h"
#include "StandInLink.h"
#include "input_xvfb/XvfbServer.h"
#include "midi/DJSetup.h"
#include "midi/MidiPortName.h"
#include "support/JackMidiWriter.h"
#include "midi/RtMidiPort.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace padloom::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The two tracks Mixxx plays, long enough for every test's seeks, jumps and nudges.
constexpr double kTrackSeconds = 30;
// How long Mixxx may take to come up with both tracks analysed, on a busy machine.
constexpr auto kStartLimit = std::chrono::seconds(180);
// How long one answer of the probe, or our port's messages on JACK, may take. Generous: on
// two busy cores the JACK server was seen to stall for 10 s waiting for Mixxx.
constexpr auto kAnswerLimit = std::chrono::seconds(30);
constexpr auto kDeliveryLimit = std::chrono::seconds(30);

// Keeps each alert the installer raises as "message: text", so the constructor can require exactly
// one, a success alert.
class RecordingAlerts : public DJSetup::Alerts {
  public:
    void show(const std::string& message, const std::string& text) override {
        shown.push_back(message + ": " + text);
    }
    std::vector<std::string> shown;
};

// A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each line is split at its last bar, so "[Channel1]|bpm|120" becomes name "[Channel1]|bpm" with
// value 120. Lines without a bar are skipped, a repeated name keeps its last value, and a value
// strtod cannot read becomes 0.
ControlValues parse(const std::string& text) {
    std::map<std::string, double> parsed;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto bar = line.rfind('|');
        if (bar != std::string::npos)
            parsed[line.substr(0, bar)] = std::strtod(line.c_str() + bar + 1, nullptr);
    }
    return ControlValues(std::move(parsed));
}

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

} // namespace

// --- what Mixxx reported ----------------------------------------------------------------

double ControlValues::operator()(const std::string& group, const std::string& key) const {
    // A control Mixxx did not report reads as NaN, so checks such as "> 0" or "==" on it are false
    // and the waits below keep polling.
    const auto it = values_.find(group + "|" + key);
    return it == values_.end() ? std::numeric_limits<double>::quiet_NaN() : it->second;
}

// Decks are zero-based here: deck(0, ...) reads "[Channel1]".
double ControlValues::deck(int d, const std::string& key) const {
    return (*this)("[Channel" + std::to_string(d + 1) + "]", key);
}

std::string ControlValues::dump() const {
    std::ostringstream out;
    // Seventeen significant digits make every printed double read back exactly.
    out.precision(17);
    for (const auto& [name, value] : values_)
        out << name << " = " << value << "\n";
    return out.str();
}

// --- the pieces ---------------------------------------------------------------------------

struct MixxxSession::Impl {
    std::unique_ptr<StandInLink> link;
    JackMidiTap tap;
    JackMidiWriter feedback{"Mixxx"}; // Mixxx's output to our input, as a2jmidid would show it
    std::unique_ptr<XvfbServer> xvfb;
    // Child process id, or -1 when no Mixxx is running or it has been reaped.
    pid_t mixxx = -1;
    fs::path settings;

    // Asks Mixxx to quit, reaps it within 10 s in 20 ms polls, and otherwise kills and reaps it.
    // The id is reset each time, so a second call does nothing.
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

    // The body runs before any member is destroyed, so Mixxx is stopped while Xvfb and the socket
    // still exist.
    ~Impl() { stopMixxx(); }
};

// --- the session --------------------------------------------------------------------------

MixxxSession::MixxxSession() : impl_(std::make_unique<Impl>()), folder_(PADLOOM_MIXXX_WORKDIR) {
    // The error code lets a missing folder pass silently; create_directories still throws if it
    // fails.
    std::error_code ec;
    fs::remove_all(folder_, ec);
    fs::create_directories(folder_);
    const fs::path home = folder_ / "home";
    impl_->settings = home / ".mixxx";

    // Our mapping goes in with our own installer, as a user would install it.
    const auto mappings = DJSetup::mappings();
    // From here on, the constructor stops at the first failure and leaves its reason in error_.
    if (!mappings) {
        error_ = "no mappings folder";
        return;
    }
    RecordingAlerts alerts;
    // No program is running in this fresh home; Mixxx starts only after the installation.
    DJSetup::install(DJSetup::mixxx(home), alerts,
                     DJSetup::Environment{mappings, [] { return std::vector<std::string>{}; }});
    // rfind with position 0 is a prefix test on the single alert.
    if (alerts.shown.size() != 1 || alerts.shown[0].rfind("Mixxx is set up", 0) != 0) {
        error_ = "installer: " + (alerts.shown.empty() ? std::string("no alert") : alerts.shown[0]);
        return;
    }
    const fs::path controllers = impl_->settings / "controllers";
    for (const char* name : {"ControlProbe.midi.xml", "ControlProbe.js"})
        fs::copy_file(fs::path(PADLOOM_SOURCE_DIR) / "tests/mixxx/probe" / name,
                      controllers / name);
    // Both controllers enabled with their mappings, as Mixxx's preferences would store them.
    std::ofstream(impl_->settings / "mixxx.cfg") << "[Controller]\nPadloom 1\nControl_Probe 1\n\n"
                                                    "[ControllerPreset]\nPadloom Padloom.midi.xml\n"
                                                    "Control_Probe ControlProbe.midi.xml\n";
    writeClickTrack(folder_ / "deck1-120.wav", 120, 880, kTrackSeconds);
    writeClickTrack(folder_ / "deck2-126.wav", 126, 660, kTrackSeconds);

    // The stand-in's socket.
    const fs::path socketPath = folder_ / "portmidi.sock";
    impl_->link = std::make_unique<StandInLink>(socketPath);
    if (!impl_->link->ok()) {
        error_ = "cannot listen on " + socketPath.string();
        return;
    }

    // Padloom first: Mixxx opens MIDI ports only when it starts.
    auto port = midi::RtMidiPort::create({RtMidi::UNIX_JACK});
    if (!port) {
        error_ = "no JACK MIDI port (is the private JACK server running?)";
        return;
    }
    // Everything our port sends is captured here, so deliver() can forward it to Mixxx.
    if (!impl_->tap.listenTo("Padloom:Padloom")) {
        error_ = "cannot listen to Padloom:Padloom on JACK";
        return;
    }
    const std::string input = std::string(midi::kPortName) + ":" + std::string(midi::kInputPortName);
    if (!impl_->feedback.connectTo(input)) {
        error_ = "cannot send to " + input + " on JACK";
        return;
    }
    AppModel::Services services;
    services.midiPort = std::move(port);
    services.settings = &settings_;
    model_ = AppModel::create(true, std::move(services));
    // Counts each message the model sends; deliver() waits until the tap has seen as many.
    model_->midi().onSend = [this](const MidiBytes&) { ++sent_; };

    impl_->xvfb = std::make_unique<XvfbServer>("1280x1024x24");
    if (impl_->xvfb->display().empty()) {
        error_ = "Xvfb did not start";
        return;
    }

    const auto started = Clock::now();
    impl_->mixxx = ::fork();
    if (impl_->mixxx == 0) {
        const int log =
            ::open((folder_ / "mixxx-output.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
        ::execlp("mixxx", "mixxx", "--logLevel", "debug", track1.c_str(), track2.c_str(),
                 static_cast<char*>(nullptr));
        std::_Exit(127);
    }

    // On a first start Mixxx asks for a music folder; the session has none to give. Then it
    // loads and analyses both tracks; the session is ready when the probe reports both.
    const auto deadline = started + kStartLimit;
    ControlValues last;
    while (Clock::now() < deadline) {
        if (::waitpid(impl_->mixxx, nullptr, WNOHANG) == impl_->mixxx) {
            impl_->mixxx = -1;
            error_ = "Mixxx exited during its start";
            return;
        }
        // Sent on every pass, so the folder dialog is dismissed whenever it appears.
        impl_->xvfb->xdotool(
            "search --name \"Choose music library directory\" key --window %1 Escape");
        if (!impl_->link->connected()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        const int question = nextQuestion_;
        // Question numbers cycle 1 to 127: 127 % 127 + 1 = 1 and 5 % 127 + 1 = 6. They are never 0
        // and always fit a 7-bit data byte.
        nextQuestion_ = nextQuestion_ % 127 + 1;
        impl_->link->send(StandInLink::kProbe, {0x90, 0x00, static_cast<std::uint8_t>(question)});
        const auto text = impl_->link->answer(question, Clock::now() + std::chrono::seconds(2));
        // With no answer within 2 s, the next pass asks again with a new number.
        if (!text) continue;
        last = parse(*text);
        if (last.deck(0, "track_samples") > 0 && last.deck(1, "track_samples") > 0 &&
            last.deck(0, "bpm") > 0 && last.deck(1, "bpm") > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The loop can also end at the deadline. last stays empty if the probe never answered, and
    // only the two bpm values are required here.
    if (last.empty() || !(last.deck(0, "bpm") > 0 && last.deck(1, "bpm") > 0)) {
        error_ = "Mixxx did not report two analysed tracks in time; last answer:\n" + last.dump();
        return;
    }
    startSeconds_ = secondsSince(started);

    // Controller mode on: the surface's 13 positions go out, and Mixxx takes them.
    model_->setControllerMode(true);
    // Switching mode makes the model send; deliver() carries those messages to Mixxx.
    if (!deliver()) error_ = "the controller-mode switch did not all arrive on JACK";
}

MixxxSession::~MixxxSession() = default;

// Drains the tap until it has seen as many messages as were sent, or the deadline passes. It then
// forwards only the messages captured in this call. It returns false if any are missing or a send
// fails, but still forwards the rest.
bool MixxxSession::deliver() {
    const auto deadline = Clock::now() + kDeliveryLimit;
    const std::size_t first = delivered_.size();
    while (delivered_.size() < sent_) {
        if (const auto m = impl_->tap.next()) {
            delivered_.push_back(*m);
            continue;
        }
        if (Clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool ok = delivered_.size() == sent_;
    for (std::size_t i = first; i < delivered_.size(); ++i)
        ok = impl_->link->send(StandInLink::kPadloom, delivered_[i]) && ok;
    return ok;
}

ControlValues MixxxSession::values() {
    const int question = nextQuestion_;
    nextQuestion_ = nextQuestion_ % 127 + 1;
    if (!impl_->link->send(StandInLink::kProbe, {0x90, 0x00, static_cast<std::uint8_t>(question)}))
        return {};
    const auto text = impl_->link->answer(question, Clock::now() + kAnswerLimit);
    return text ? parse(*text) : ControlValues{};
}

ControlValues MixxxSession::hotCues() {
    const int question = nextQuestion_;
    nextQuestion_ = nextQuestion_ % 127 + 1;
    if (!impl_->link->send(StandInLink::kProbe, {0x90, 0x01, static_cast<std::uint8_t>(question)}))
        return {};
    const auto text = impl_->link->answer(question, Clock::now() + kAnswerLimit);
    return text ? parse(*text) : ControlValues{};
}

ControlValues MixxxSession::waitFor(const std::function<bool(const ControlValues&)>& ready,
                                    double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    ControlValues v = values();
    // Empty answers are never passed to ready; on timeout the last answer is returned, which may
    // be empty or not ready.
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
    // A change, an empty answer or a missing position (NaN never equals itself) sets the count
    // back to 0.
    while (agreeing < 3 && Clock::now() < deadline) {
        const auto next = Clock::now() + std::chrono::milliseconds(100);
        while (Clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ControlValues w = values();
        agreeing =
            !w.empty() && w.deck(d, "playposition") == v.deck(d, "playposition") ? agreeing + 1 : 0;
        v = w;
    }
    return v;
}

void MixxxSession::seek(int d, double fraction) {
    impl_->link->send(
        StandInLink::kProbe,
        {static_cast<std::uint8_t>(0xB0 | d), 0x01,
         static_cast<std::uint8_t>(std::lround(std::clamp(fraction, 0.0, 1.0) * 127))});
}

// Control change on channel d, controller 2, value 0.
void MixxxSession::plain(int d) {
    impl_->link->send(StandInLink::kProbe, {static_cast<std::uint8_t>(0xB0 | d), 0x02, 0});
}

void MixxxSession::mixxxControl(int d, std::uint8_t number, std::uint8_t value) {
    impl_->link->send(StandInLink::kProbe, {static_cast<std::uint8_t>(0xB0 | d), number, value});
}

// Writes the first three bytes of each feedback message to our input, counts them, then runs one
// model frame at 1440×900 with the steady clock's time. Returns how many messages went back.
std::size_t MixxxSession::feedFrame() {
    const auto messages = impl_->link->feedback();
    for (const auto& m : messages)
        impl_->feedback.send({m[0], m[1], m[2]});
    fedBack_ += messages.size();
    const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    model_->frame({1440, 900}, now);
    return messages.size();
}

// The surface is checked at least once, even with zero seconds, and a frame is fed about every
// millisecond until it shows or time runs out.
bool MixxxSession::waitForSurface(const std::function<bool(const AppModel&)>& shown, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        feedFrame();
        if (shown(*model_)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Mixxx's own log in its settings folder, distinct from the stdout and stderr file in the work
// folder; empty if it is absent.
std::string MixxxSession::mixxxLog() const {
    return readAll(impl_->settings / "mixxx.log");
}

} // namespace padloom::test
