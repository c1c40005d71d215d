// Loading files and demo tracks onto the decks.
#include "core/AppModel.h"

#include <filesystem>

namespace padloom {

void AppModel::load(const std::string& path, int d) {
    Deck& D = deck(d);
    D.loading = true;
    D.error.reset();
    // The last path component, also for a folder given with a trailing slash.
    std::filesystem::path p(path);
    if (p.filename().empty()) p = p.parent_path();
    const std::string name = p.filename().string();
    auto deliver = [weak = weak_from_this(), d, name](std::optional<LoadedTrack> result) {
        const auto model = weak.lock();
        if (!model) return;
        if (result) {
            model->install(d, std::move(*result));
        } else {
            Deck& target = model->deck(d);
            target.loading = false;
            target.error = "Couldn't load " + name;
        }
    };
    if (!loadFile_ || !executor_) {
        deliver(std::nullopt);
        return;
    }
    tasks_.run([loader = loadFile_, executor = executor_, path, deliver] {
        std::optional<LoadedTrack> result;
        try {
            result = loader(path);
            if (!result->buffer || !result->wave) result.reset();
        } catch (...) {
            result.reset();
        }
        executor->post([deliver, result = std::move(result)]() mutable { deliver(std::move(result)); });
    });
}

void AppModel::install(int d, LoadedTrack track) {
    Deck& D = deck(d);
    DeckShared& S = D.shared;
    scratchEnd(d);
    D.playing = false;
    D.cuePreview = false;
    S.playing.store(false, kRelaxed);
    S.loopOn.store(false, kRelaxed);
    if (D.track) graveyard_.emplace_back(D.track, time);
    D.track = std::move(track.buffer);
    D.wave = std::move(track.wave);
    D.title = std::move(track.title);
    D.artist = std::move(track.artist);
    D.cuePos = 0;
    D.pos = 0;
    D.loading = false;
    D.error.reset();
    D.loopOn = false;
    D.loopBeats = 4;
    D.sync = false;
    D.snapAfter.reset();
    S.scratching.store(false, kRelaxed);
    S.pos.store(0.0, kRelaxed);
    S.ended.store(false, kRelaxed);
    S.trim.store(D.wave->gain, kRelaxed);
    S.track.store(D.track->ref, kRelease);
    S.trackSeq.fetch_add(1, kRelease);
}

} // namespace padloom
