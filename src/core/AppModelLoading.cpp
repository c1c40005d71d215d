// Loading files and demo tracks onto the decks.
#include "core/AppModel.h"
#include "tracks/TrackLoadError.h"

#include <filesystem>
#include <new>

namespace padloom {
namespace {

// Why a load failed, in words for the deck; empty when nothing sayable is known.
std::string failureReason(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return TrackTooLargeError::kNoMemory;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

} // namespace

void AppModel::load(const std::string& path, int d) {
    Deck& D = deck(d);
    D.loading = true;
    D.error.reset();
    D.errorReason.clear();
    // The last path component, also for a folder given with a trailing slash.
    std::filesystem::path p(path);
    if (p.filename().empty()) p = p.parent_path();
    const std::string name = p.filename().string();
    auto state = std::make_shared<LoadState>();
    state->ticket = ++loadTickets_[d];
    memory_[static_cast<std::size_t>(d)] = MemoryRequest{path, state->ticket};
    requestMemory(d);
    state->path = path;
    std::erase_if(loads_, [](const auto& weak) { return weak.expired(); });
    loads_.push_back(state);
    if (!loadFile_ || !executor_) {
        loadFinished(d, state, std::nullopt, name, {});
        return;
    }
    try {
        tasks_.run([weak = weak_from_this(), loader = loadFile_, kept = keptAnalysis_, executor = executor_, path, d,
                    name, state] {
            // Every step reaches the deck through the main thread, in the order it happened.
            // Whatever goes wrong in here becomes the deck's error text; nothing may escape
            // the worker thread, where it would end the program.
            const auto post = [executor](std::function<void()> step) {
                try {
                    executor->post(std::move(step));
                } catch (...) {
                    // Nothing reaches the main thread; the deck stays as it was.
                }
            };
            LoadProgress progress;
            // A kept analysis spares the analysing; a library that cannot answer only costs it.
            if (kept) {
                try {
                    progress.known = kept(path);
                } catch (...) {
                    progress.known = nullptr;
                }
            }
            state->kept = progress.known != nullptr;
            progress.cancelled = [state] { return state->cancelled.load(std::memory_order_relaxed); };
            progress.playable = [=](LoadedTrack track) {
                post([weak, d, state, track = std::move(track)]() mutable {
                    if (const auto model = weak.lock()) model->loadPlayable(d, state, std::move(track));
                });
            };
            progress.analysed = [=](WaveformPtr wave) {
                post([weak, d, state, wave = std::move(wave)]() mutable {
                    if (const auto model = weak.lock()) model->loadAnalysed(d, state, std::move(wave));
                });
            };
            std::optional<LoadedTrack> result;
            std::string reason;
            try {
                result = loader(path, progress);
                if (!result->buffer || !result->wave) result.reset();
            } catch (...) {
                result.reset();
                reason = failureReason(std::current_exception());
            }
            post([weak, d, state, name, reason, result = std::move(result)]() mutable {
                if (const auto model = weak.lock())
                    model->loadFinished(d, state, std::move(result), name, reason);
            });
        }, path);
    } catch (...) {
        loadFinished(d, state, std::nullopt, name, {}); // no worker thread could be started
    }
}

void AppModel::loadPlayable(int d, const std::shared_ptr<LoadState>& load, LoadedTrack track) {
    if (load->cancelled.load(std::memory_order_relaxed) || !track.buffer || !track.wave) return;
    // A file chosen after this one has the deck: this load is dropped.
    if (loadTickets_[d] != load->ticket) {
        load->cancelled.store(true, std::memory_order_relaxed);
        return;
    }
    install(d, std::move(track));
    playPath_[d] = load->path;
    load->installed = true;
    memoryInstalled(d, load->ticket);
    // The load goes on until its result arrives, even when the buffer is whole already: the
    // decoder may finish before this step reaches the main thread, and the final analysis
    // (tempo, the whole waveform) still follows, unless it was kept from an earlier load.
    filling_[d] = load;
    deck(d).analysing = !load->kept;
}

void AppModel::loadAnalysed(int d, const std::shared_ptr<LoadState>& load, WaveformPtr wave) {
    if (filling_[d] != load || !wave) return;
    // The read-outs, waveform and trim follow the analysis as it grows.
    deck(d).wave = std::move(wave);
    deck(d).shared.trim.store(deck(d).wave->gain, kRelaxed);
}

void AppModel::loadFinished(int d, const std::shared_ptr<LoadState>& load, std::optional<LoadedTrack> result,
                            const std::string& name, const std::string& reason) {
    if (load->cancelled.load(std::memory_order_relaxed)) return;
    const std::string text = "Couldn't load " + name;
    if (!load->installed) {
        // Never handed out early (a short file, or a loader without progress).
        if (loadTickets_[d] != load->ticket) return; // superseded by a newer request
        if (!result) {
            loadFailed(d, load->ticket, text, reason);
            return;
        }
        try {
            install(d, std::move(*result));
            memoryInstalled(d, load->ticket);
        } catch (...) {
            loadFailed(d, load->ticket, text, failureReason(std::current_exception()));
            return;
        }
        playPath_[d] = load->path;
        if (!load->kept && analysisDone_) analysisDone_(load->path, deck(d).wave);
        return;
    }
    if (filling_[d] != load) return; // replaced meanwhile
    filling_[d].reset();
    Deck& D = deck(d);
    D.analysing = false;
    if (result) {
        D.wave = std::move(result->wave);
        D.notice = std::move(result->notice);
        D.shared.trim.store(D.wave->gain, kRelaxed);
        if (!load->kept && analysisDone_) analysisDone_(load->path, D.wave);
    } else {
        // Failed part-way: what was decoded stays playable.
        D.error = text;
        D.errorReason = reason;
    }
}

void AppModel::loadFailed(int d, std::uint64_t ticket, const std::string& text, const std::string& reason) {
    if (loadTickets_[d] != ticket) return;
    Deck& D = deck(d);
    D.loading = false;
    D.error = text;
    D.errorReason = reason;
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
    if (filling_[d]) {
        // The replaced track stops decoding; its buffer retires like any other.
        filling_[d]->cancelled.store(true, std::memory_order_relaxed);
        filling_[d].reset();
    }
    playPath_[d].clear(); // a file's load names it once the track is on
    const TrackBufferPtr old = std::move(D.track);
    D.track = std::move(track.buffer);
    D.wave = std::move(track.wave);
    D.title = std::move(track.title);
    D.artist = std::move(track.artist);
    D.notice = std::move(track.notice);
    D.analysing = false;
    D.cuePos = 0;
    D.hotCuePreview.reset();
    D.hotCues = {};
    D.savedLoops.clear();
    D.beatOffset = 0;
    memory_[static_cast<std::size_t>(d)].installed = false; // until the load says whose track it is
    D.pos = 0;
    D.loading = false;
    D.error.reset();
    D.errorReason.clear();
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

void AppModel::noteFirstPlay(int d) {
    if (playPath_[d].empty() || !deck(d).playing) return;
    const std::string path = std::move(playPath_[d]);
    playPath_[d].clear();
    if (firstPlay_) firstPlay_(path, d);
}

} // namespace padloom
