/*
 * Carries the decks' track memory in the library service. `recall` looks the track up by path and
 * turns the stored memory into deck memory under the library's row id; each setter turns its value
 * into the library's form and forwards it under that id.
 */
#include "app/LibraryMemory.h"

#include "library/LibraryService.h"

#include <utility>

namespace padloom {
namespace {

// With equal slot counts, the loop over `m.hotCues` always indexes `stored.hotCues` within range.
static_assert(kHotCueSlots == library::kHotCueCount, "the decks and the library keep as many hot cues");

DeckMemory fromLibrary(const library::TrackMemory& stored) {
    DeckMemory m;
    m.cuePoint = stored.cuePoint;
    for (std::size_t k = 0; k < m.hotCues.size(); ++k) {
        // Empty stored slots leave the deck's slot at its default.
        if (const auto& cue = stored.hotCues[k]) m.hotCues[k] = HotCue{cue->position, cue->colour};
    }
    for (const library::SavedLoop& loop : stored.loops) m.loops.push_back({loop.id, loop.start, loop.end});
    m.beatOffset = stored.beatOffset;
    return m;
}

} // namespace

void LibraryMemory::recall(const std::string& path, std::function<void(std::optional<Recalled>)> done) {
    service_.trackForLoad(path, [done = std::move(done)](std::optional<library::TrackForLoad> track) {
        if (!track) {
            // A path the library has no track for recalls nothing.
            done(std::nullopt);
            return;
        }
        done(Recalled{track->row.id, fromLibrary(track->memory)});
    });
}

void LibraryMemory::setCuePoint(Key track, std::optional<double> seconds) { service_.setCuePoint(track, seconds); }

void LibraryMemory::setHotCue(Key track, int slot, std::optional<HotCue> cue) {
    std::optional<library::HotCue> stored;
    // No cue clears the slot.
    if (cue) stored = library::HotCue{cue->position, cue->colour};
    service_.setHotCue(track, slot, stored);
}

void LibraryMemory::addLoop(Key track, double start, double end, std::function<void(std::int64_t)> saved) {
    service_.addLoop(track, start, end, {}, std::move(saved));
}

void LibraryMemory::setBeatOffset(Key track, double seconds) { service_.setBeatOffset(track, seconds); }

} // namespace padloom
