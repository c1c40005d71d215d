#include "app/RecordingController.h"

#include <QMessageBox>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace padloom {
namespace {

constexpr std::size_t kNamesKept = 16; // tracks named per run; older ones are long out of the cue

} // namespace

RecordingController::RecordingController(AppModel& model, RecordTap& tap, QWidget* parent)
    : model_(model), parent_(parent),
      recorder_(std::make_unique<Recorder>(tap, [this](int deck, std::uint32_t seq) -> std::optional<Recorder::TrackInfo> {
          std::lock_guard lock(namesLock_);
          for (const Named& n : names_)
              if (n.deck == deck && n.seq == seq) return n.info;
          return std::nullopt;
      })) {
    AppModel::RecordingShown shown = model_.recording();
    shown.available = true;
    model_.showRecording(std::move(shown));
    model_.toggleRecording = [this] { toggle(); };
}

RecordingController::~RecordingController() {
    model_.toggleRecording = nullptr;
    recorder_.reset();
}

std::filesystem::path RecordingController::folder() {
    // Qt reads the XDG user directories (user-dirs.dirs) and falls back to ~/Music.
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (music.isEmpty()) music = QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + "/Music";
    return std::filesystem::path(music.toStdString()) / "Padloom";
}

std::vector<RecordingFormat> RecordingController::formats() {
    using C = RecordingFormat::Container;
    return {{C::flac, 24}, {C::flac, 16}, {C::wav, 24}, {C::wav, 16}};
}

void RecordingController::toggle() {
    if (recorder_->recording()) {
        stopAsked_ = true;
        recorder_->stop();
        return;
    }
    poll(); // the names the cue sheet starts with
    Recorder::Request request;
    request.folder = folder();
    request.format = format_;
    request.rate = model_.mixer().sampleRate();
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &request.when);
    std::string error;
    AppModel::RecordingShown shown = model_.recording();
    shown.message.clear();
    model_.showRecording(shown);
    if (!recorder_->start(request, error)) {
        shown.message = error;
        model_.showRecording(std::move(shown));
        tell(error);
        return;
    }
    stopAsked_ = false;
    poll();
}

void RecordingController::poll() {
    {
        std::lock_guard lock(namesLock_);
        for (int d = 0; d < 2; ++d) {
            const Deck& deck = model_.deck(d);
            if (!deck.track) continue;
            const std::uint32_t seq = deck.shared.trackSeq.load(std::memory_order_relaxed);
            const bool known = std::any_of(names_.begin(), names_.end(),
                                           [&](const Named& n) { return n.deck == d && n.seq == seq; });
            if (known) continue;
            names_.push_back({d, seq, {deck.title, deck.artist}});
            if (names_.size() > kNamesKept) names_.erase(names_.begin());
        }
    }
    const Recorder::Status s = recorder_->status();
    AppModel::RecordingShown shown = model_.recording();
    shown.on = s.recording;
    shown.seconds = s.seconds;
    shown.bytes = s.bytes;
    shown.overruns = s.overruns;
    if (s.recording || !s.path.empty()) shown.path = s.path.string();
    const bool stopped = s.stops != stopsSeen_ && !s.recording;
    if (stopped && !s.stopReason.empty()) shown.message = s.stopReason;
    model_.showRecording(std::move(shown));
    if (stopped) {
        stopsSeen_ = s.stops;
        if (!s.stopReason.empty()) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", s.seconds);
            tell("Recording stopped: " + s.stopReason + ".\n" +
                 (s.path.empty() ? std::string("Nothing of it could be kept.")
                                 : "What was recorded (" + std::string(seconds) + " s) is in " + s.path.string()));
        }
        if (s.overruns > 0 && s.stopReason.empty())
            tell("The recording has " + std::to_string(s.overruns) +
                 " gaps where the disk was too slow; the cue sheet beside " + s.path.string() + " marks them.");
    }
}

void RecordingController::tell(const std::string& text) {
    std::fprintf(stderr, "padloom: %s\n", text.c_str());
    // Not modal: the window, and the music, go on while it stands.
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Padloom"), QString::fromStdString(text),
                                QMessageBox::Ok, parent_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace padloom
