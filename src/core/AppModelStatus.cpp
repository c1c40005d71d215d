// What the footer reports: a refused action for a few seconds, and for as long as they last,
// an output that plays nothing, a controller mode without a MIDI port and what the track
// library has to say.
#include "core/AppModel.h"

#include <algorithm>

namespace padloom {

void AppModel::showNotice(std::string text) {
    notice_ = std::move(text);
    noticeUntil_ = time + kNoticeSeconds;
}

std::string AppModel::footerStatus() const {
    std::string status;
    const auto add = [&status](const std::string& part) {
        status += (status.empty() ? "" : "   ·   ") + part;
    };
    if (!notice_.empty() && time < noticeUntil_) add(notice_);
    if (audio_) {
        if (const std::string why = audio_->problem(); !why.empty())
            add("No audio output (" + why + ")");
        if (const std::string why = audio_->headphoneProblem(); !why.empty()) add("Headphones: " + why);
    }
    if (controllerMode_ && !midi_.isOpen()) {
        add(midi_.missingReason.empty() ? std::string("No MIDI port")
                                        : "No MIDI port (" + midi_.missingReason + ")");
    }
    if (!libraryProblem_.empty()) add(libraryProblem_);
    if (!libraryActivity_.empty()) add(libraryActivity_);
    return status;
}

void AppModel::setLibraryStatus(std::string problem, std::string activity, std::optional<double> progress) {
    libraryProblem_ = std::move(problem);
    libraryActivity_ = std::move(activity);
    libraryProgress_ = progress ? std::optional<double>(std::clamp(*progress, 0.0, 1.0)) : std::nullopt;
}

bool AppModel::mayLoadOnto(int d, bool force) {
    const Deck& D = deck(d);
    if (force || loadOntoPlaying_ || controllerMode_ || !(D.playing || D.cuePreview)) return true;
    showNotice("Deck " + std::to_string(d + 1) +
               " is playing: pause it first, or hold shift to load onto it");
    return false;
}

void AppModel::setLoadOntoPlaying(bool on) {
    loadOntoPlaying_ = on;
    if (withAudio_ && settings_) settings_->setValue(kLoadOntoPlayingKey, on ? "1" : "0");
}

} // namespace padloom
