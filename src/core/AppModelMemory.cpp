// What each track remembers: hot cues, the cue point, saved loops and the beat-grid nudge, set
// on the decks and kept in the memory store under the loaded track's key.
#include "core/AppModel.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

constexpr double kStillAtStart = 0.001; // a deck this close to 0 has not been moved since the load

bool validSlot(int slot) { return slot >= 0 && slot < kHotCueSlots; }

} // namespace

void AppModel::hotCueDown(int d, int slot) {
    if (validSlot(slot)) operations_->hotCueDown(d, slot);
}

void AppModel::hotCueUp(int d, int slot) {
    if (validSlot(slot)) operations_->hotCueUp(d, slot);
}

void AppModel::clearHotCue(int d, int slot) {
    if (validSlot(slot)) operations_->hotCueClear(d, slot);
}

std::optional<MemoryStore::Key> AppModel::memoryKey(int d) const {
    const MemoryRequest& r = memory_[static_cast<std::size_t>(d)];
    if (!memoryStore_ || !r.installed) return std::nullopt;
    return r.key;
}

void AppModel::setCuePoint(int d, double seconds) {
    Deck& D = deck(d);
    if (!std::isfinite(seconds)) return;
    D.cuePos = seconds;
    ++memoryChanges_;
    if (MemoryRequest& r = memory_[static_cast<std::size_t>(d)]; r.installed) r.cueEdited = true;
    if (const auto key = memoryKey(d)) memoryStore_->setCuePoint(*key, seconds);
}

void AppModel::setHotCue(int d, int slot, std::optional<HotCue> cue) {
    if (!validSlot(slot) || (cue && !std::isfinite(cue->position))) return;
    deck(d).hotCues[static_cast<std::size_t>(slot)] = cue;
    ++memoryChanges_;
    if (MemoryRequest& r = memory_[static_cast<std::size_t>(d)]; r.installed)
        r.hotCueEdited[static_cast<std::size_t>(slot)] = true;
    if (const auto key = memoryKey(d)) memoryStore_->setHotCue(*key, slot, cue);
}

void AppModel::saveLoop(int d) {
    Deck& D = deck(d);
    if (controllerMode()) {
        showNotice("Saved loops are your DJ software's in controller mode");
        return;
    }
    if (!D.track) return;
    if (!D.loopOn) {
        showNotice("Deck " + std::to_string(d + 1) + " has no loop on to save");
        return;
    }
    const double start = D.loopIn, end = D.loopOut();
    const bool known = std::any_of(D.savedLoops.begin(), D.savedLoops.end(), [&](const SavedLoop& l) {
        return std::abs(l.start - start) < kSameLoopTolerance && std::abs(l.end - end) < kSameLoopTolerance;
    });
    if (known) {
        showNotice("Deck " + std::to_string(d + 1) + "'s loop is saved already");
        return;
    }
    D.savedLoops.push_back({0, start, end});
    ++memoryChanges_;
    const auto key = memoryKey(d);
    if (!key) return; // written with the track's memory once the store answers
    storeLoop(d, *key, start, end);
}

void AppModel::storeLoop(int d, MemoryStore::Key key, double start, double end) {
    const std::uint64_t ticket = memory_[static_cast<std::size_t>(d)].ticket;
    memoryStore_->addLoop(key, start, end, [weak = weak_from_this(), d, ticket, start, end](std::int64_t id) {
        const auto model = weak.lock();
        if (!model || model->memory_[static_cast<std::size_t>(d)].ticket != ticket) return;
        for (SavedLoop& l : model->deck(d).savedLoops)
            if (l.id == 0 && l.start == start && l.end == end) l.id = id;
    });
}

void AppModel::recallLoop(int d) {
    Deck& D = deck(d);
    if (controllerMode()) {
        showNotice("Saved loops are your DJ software's in controller mode");
        return;
    }
    if (!D.track) return;
    if (D.savedLoops.empty()) {
        showNotice("Deck " + std::to_string(d + 1) + "'s track has no saved loop");
        return;
    }
    const SavedLoop& first = D.savedLoops.front();
    local_->engageLoop(d, first.start, first.end);
}

void AppModel::nudgeBeatGrid(int d, double beats) {
    Deck& D = deck(d);
    if (controllerMode()) {
        showNotice("The beat grid is your DJ software's in controller mode");
        return;
    }
    if (!D.bpm() || !std::isfinite(beats)) return;
    D.beatOffset += beats * D.beatLength();
    ++memoryChanges_;
    if (MemoryRequest& r = memory_[static_cast<std::size_t>(d)]; r.installed) r.offsetEdited = true;
    // A following deck's phase correction takes the moved grid on its next frame, smoothly;
    // a seek here would jump the music at every press.
    if (const auto key = memoryKey(d)) memoryStore_->setBeatOffset(*key, D.beatOffset);
}

void AppModel::setMemoryStore(MemoryStore* store) {
    memoryStore_ = store;
    for (int d = 0; d < 2; ++d) {
        const MemoryRequest& r = memory_[static_cast<std::size_t>(d)];
        if (!r.path.empty() && !r.key) requestMemory(d);
    }
}

void AppModel::requestMemory(int d) {
    MemoryRequest& r = memory_[static_cast<std::size_t>(d)];
    if (!memoryStore_ || r.path.empty()) return;
    memoryStore_->recall(r.path, [weak = weak_from_this(), d, ticket = r.ticket](std::optional<MemoryStore::Recalled> found) {
        const auto model = weak.lock();
        if (!model) return;
        MemoryRequest& req = model->memory_[static_cast<std::size_t>(d)];
        // A file chosen since has the deck: this answer is for nothing on it.
        if (req.ticket != ticket || !found) return;
        req.key = found->key;
        req.arrived = std::move(found->memory);
        model->applyMemory(d);
    });
}

void AppModel::memoryInstalled(int d, std::uint64_t ticket) {
    MemoryRequest& r = memory_[static_cast<std::size_t>(d)];
    if (r.ticket != ticket) return;
    r.installed = true;
    applyMemory(d);
}

void AppModel::applyMemory(int d) {
    MemoryRequest& r = memory_[static_cast<std::size_t>(d)];
    if (!r.installed || !r.arrived || !r.key) return;
    const DeckMemory stored = std::move(*r.arrived);
    r.arrived.reset();
    Deck& D = deck(d);
    const MemoryStore::Key key = *r.key;
    // What the DJ did on the deck before the store answered wins, and is written now.
    if (r.cueEdited) {
        memoryStore_->setCuePoint(key, D.cuePos);
    } else if (stored.cuePoint && std::isfinite(*stored.cuePoint)) {
        D.cuePos = std::clamp(*stored.cuePoint, 0.0, std::max(D.duration(), 0.0));
        // A track not touched since it went onto the deck waits at its cue point.
        if (!D.playing && !D.cuePreview && !D.scratching && std::abs(D.pos) < kStillAtStart) seek(d, D.cuePos);
    }
    for (std::size_t k = 0; k < D.hotCues.size(); ++k) {
        if (r.hotCueEdited[k])
            memoryStore_->setHotCue(key, static_cast<int>(k), D.hotCues[k]);
        else
            D.hotCues[k] = stored.hotCues[k];
    }
    std::vector<SavedLoop> loops = stored.loops;
    for (const SavedLoop& own : D.savedLoops) {
        if (own.id != 0) continue;
        loops.push_back(own);
        storeLoop(d, key, own.start, own.end);
    }
    D.savedLoops = std::move(loops);
    if (r.offsetEdited)
        memoryStore_->setBeatOffset(key, D.beatOffset);
    else if (std::isfinite(stored.beatOffset))
        D.beatOffset = stored.beatOffset;
    ++memoryChanges_;
}

} // namespace padloom
