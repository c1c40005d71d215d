#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace padloom::library {

class LibraryStore;

/// How far a scan is: files looked at of those found.
struct ScanProgress {
    int done = 0;
    int total = 0;
};

/// What a scan did.
struct ScanReport {
    int added = 0;      ///< new files
    int updated = 0;    ///< files whose size or time changed (tags read again, analysis dropped)
    int moved = 0;      ///< missing tracks found again elsewhere by size and file name
    int unchanged = 0;
    int unreadable = 0; ///< files with an audio extension FFmpeg could not open
    int missing = 0;    ///< tracks under the folders that were not found
    bool stopped = false; ///< the scan was stopped before it finished; nothing was marked missing
};

/// Scans `folders` into the store: every audio file (AudioFileTypes), keyed by path, size
/// and modification time. A new path whose size and file name match a missing track (or one
/// whose file is gone) is that track moved: it keeps its id and with it its cues and
/// analysis. Tracks under the folders that were not seen are marked missing, never deleted.
/// Works in short transactions, so that a scan killed at any point leaves a consistent
/// library; `stop` ends it between files. Runs on the library's worker thread.
/// The missing track that `file` (a path not in the library, of `size` bytes) is, moved: one
/// with the same size and file name whose own file is gone. Lets a file opened from a new
/// place keep its cues before any scan has run.
std::optional<std::int64_t> movedTrack(LibraryStore& store, const std::filesystem::path& file, std::int64_t size);

ScanReport scanFolders(LibraryStore& store, const std::vector<std::filesystem::path>& folders,
                       const std::function<void(ScanProgress)>& progress,
                       const std::atomic<bool>& stop);

} // namespace padloom::library
