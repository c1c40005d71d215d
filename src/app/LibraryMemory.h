#pragma once
// The decks' track memory kept in the track library: the model's memory store, carried out
// by the library service under the library's track id.

#include "core/MemoryStore.h"

namespace padloom {

namespace library {
class LibraryService;
}

class LibraryMemory final : public MemoryStore {
  public:
    /// Keeps memory in `service`, which outlives this.
    explicit LibraryMemory(library::LibraryService& service) : service_(service) {}

    void recall(const std::string& path, std::function<void(std::optional<Recalled>)> done) override;
    void setCuePoint(Key track, std::optional<double> seconds) override;
    void setHotCue(Key track, int slot, std::optional<HotCue> cue) override;
    void addLoop(Key track, double start, double end, std::function<void(std::int64_t)> saved) override;
    void setBeatOffset(Key track, double seconds) override;

  private:
    library::LibraryService& service_;
};

} // namespace padloom
