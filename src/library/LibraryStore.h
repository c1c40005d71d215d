#pragma once

#include "library/KeptAnalysis.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTypes.h"
#include "library/TagReader.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace padloom::library {

/// The library's queries on one open database, synchronous: it belongs to one thread at a
/// time (the service's worker, or a test). Writes to a read-only library throw SqlError.
class LibraryStore {
public:
    explicit LibraryStore(OpenedDatabase opened);

    OpenState state() const { return state_; }
    /// What to tell the user about how the library opened; empty when all is well.
    const std::string& message() const { return message_; }
    Connection& db() { return *db_; }

    // Music folders.
    std::vector<std::filesystem::path> folders();
    void addFolder(const std::filesystem::path& folder);
    void removeFolder(const std::filesystem::path& folder);

    // Tracks.
    std::optional<std::int64_t> trackIdForPath(const std::filesystem::path& path);
    std::optional<TrackRow> track(std::int64_t id);
    /// The rows `query` asks for, in its order.
    std::vector<TrackRow> search(const SearchQuery& query);
    /// Adds a track for a file that is not in the library (tags as given); its id.
    std::int64_t addTrack(const std::filesystem::path& path, std::int64_t size, std::int64_t mtimeNs,
                          const FileTags& tags);
    std::int64_t trackCount();
    /// The size and time the library holds for a track's file.
    std::optional<FileStamp> stamp(std::int64_t id);

    // Analysis cache, keyed by the analyser's version.
    void storeAnalysis(std::int64_t track, int analyzerVersion, const StoredAnalysis& analysis);
    /// The stored analysis when it is of `analyzerVersion` and reads back whole.
    std::optional<StoredAnalysis> analysis(std::int64_t track, int analyzerVersion);
    /// Present tracks without an analysis of `analyzerVersion`, oldest first, `limit` at most.
    std::vector<std::pair<std::int64_t, std::filesystem::path>> unanalysed(int analyzerVersion, int limit);

    // Per-track memory.
    TrackMemory memory(std::int64_t track);
    void setCuePoint(std::int64_t track, std::optional<double> seconds);
    /// Sets (or with nothing, deletes) hot cue `slot` 0…3.
    void setHotCue(std::int64_t track, int slot, std::optional<HotCue> cue);
    std::int64_t addLoop(std::int64_t track, double start, double end, const std::string& name);
    void removeLoop(std::int64_t loop);
    void setBeatOffset(std::int64_t track, double seconds);

    // Crates.
    std::int64_t createCrate(const std::string& name);
    void renameCrate(std::int64_t crate, const std::string& name);
    void deleteCrate(std::int64_t crate);
    void addToCrate(std::int64_t crate, std::int64_t track);
    void removeFromCrate(std::int64_t crate, std::int64_t track);
    std::vector<Crate> crates();

    /// Records that `track` started playing on `deck` now: last played, play count, and this
    /// session's history.
    void markPlayed(std::int64_t track, int deck, std::int64_t unixSeconds);

private:
    void ensureMemoryRow(std::int64_t track);
    std::int64_t session(std::int64_t unixSeconds);

    std::unique_ptr<Connection> db_;
    OpenState state_;
    std::string message_;
    std::optional<std::int64_t> session_;
};

/// Seconds since the Unix epoch, now.
std::int64_t unixNow();

} // namespace padloom::library
