// Loading files and demo tracks onto the decks.
#include "core/AppModel.h"

#include <filesystem>

namespace padloom {

void AppModel::load(const std::string& path, int d) {
    Deck& D = deck(d);
    D.loading = true;
    D.error.reset();
    const std::uint64_t ticket = ++loadTickets_[d];
    // The last path component, also for a folder given with a trailing slash.
    std::filesystem::path p(path);
    if (p.filename().empty()) p = p.parent_path();
    const std::string text = "Couldn't load " + p.filename().string();
    auto deliver = [weak = weak_from_this(), d, ticket, text](std::optional<LoadedTrack> result) {
        const auto model = weak.lock();
        if (!model) return;
        if (!result) {
            model->loadFailed(d, ticket, text);
        } else if (model->loadTickets_[d] == ticket) {
            try {
                model->install(d, std::move(*result));
            } catch (...) {
                model->loadFailed(d, ticket, text);
            }
        }
    };
    if (!loadFile_ || !executor_) {
        deliver(std::nullopt);
        return;
    }
    try {
        tasks_.run([loader = loadFile_, executor = executor_, path, deliver] {
            // Whatever goes wrong in here becomes the deck's error text; nothing may escape
            // the worker thread, where it would end the program.
            std::optional<LoadedTrack> result;
            try {
                result = loader(path);
                if (!result->buffer || !result->wave) result.reset();
            } catch (...) {
                result.reset();
            }
            try {
                executor->post([deliver, result = std::move(result)]() mutable { deliver(std::move(result)); });
            } catch (...) {
                // Nothing reaches the main thread; the deck stays marked as loading.
            }
        });
    } catch (...) {
        deliver(std::nullopt); // no worker thread could be started
    }
}

void AppModel::loadFailed(int d, std::uint64_t ticket, const std::string& text) {
    if (loadTickets_[d] != ticket) return;
    Deck& D = deck(d);
    D.loading = false;
    D.error = text;
}

void AppModel::install(int d, LoadedTrack track) {
    Deck& D = deck(d);
    DeckShared& S = D.shared;
    // The one step that can fail comes before anything changes: once the audio thread may
    // be reading the old buffer, retiring it must not fail.
    graveyard_.reserve(graveyard_.size() + 1);
    scratchEnd(d);
    D.playing = false;
    D.cuePreview = false;
    S.playing.store(false, kRelaxed);
    S.loopOn.store(false, kRelaxed);
    const TrackBufferPtr old = std::move(D.track);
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
    const std::uint32_t seq = S.trackSeq.fetch_add(1, kRelease) + 1;
    // The old samples stay alive until the audio thread has taken this swap.
    if (old) graveyard_.push_back({old, time, d, seq});
}

} // namespace padloom
