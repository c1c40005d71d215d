#pragma once
// Where the decks keep what each track remembers (the program's track library). The model
// asks for a track's memory when a file is loaded and writes every change; the store answers
// later, on the main thread.

#include "core/DeckMemory.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace padloom {

class MemoryStore {
  public:
    /// The store's key for one track.
    using Key = std::int64_t;
    /// A track's key and what it remembers.
    struct Recalled {
        Key key = 0;
        DeckMemory memory;
    };

    virtual ~MemoryStore() = default;
    /// Looks up the track at `path` (adding it when it is new); `done` runs later on the main
    /// thread, with nothing when the store cannot keep the track.
    virtual void recall(const std::string& path, std::function<void(std::optional<Recalled>)> done) = 0;
    virtual void setCuePoint(Key track, std::optional<double> seconds) = 0;
    virtual void setHotCue(Key track, int slot, std::optional<HotCue> cue) = 0;
    /// Keeps a loop; `saved` runs on the main thread with the store's number for it.
    virtual void addLoop(Key track, double start, double end, std::function<void(std::int64_t)> saved) = 0;
    virtual void setBeatOffset(Key track, double seconds) = 0;
};

} // namespace padloom
