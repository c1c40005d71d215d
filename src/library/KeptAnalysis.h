#pragma once
// A track's kept analysis read for a load, on the loading thread itself: straight from the
// library file with a connection of its own, so that a load never waits for the library's
// worker (busy with a scan or an import). The file must be as it was when it was analysed.

#include "tracks/Waveform.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace padloom::library {

/// A file's size and modification time: what tells that it changed.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};

/// The stamp of a regular file; nothing when it is not one or cannot be read.
std::optional<FileStamp> fileStamp(const std::filesystem::path& file);

/// What a load finds in the library: the file's stamp as the load began (nothing when it
/// could not be read) and the kept analysis, null when there is none for the file as it is.
struct KeptAnalysis {
    std::optional<FileStamp> stamp;
    WaveformPtr wave;
};

/// Reads the analysis kept for `file` in the library at `databaseFile`: there is one when the
/// library's track for the file has its size and time as they are now and an analysis of the
/// analyser's version that reads back whole. Opens no new database and writes nothing; waits
/// at most `busyMillis` for another program's lock. Never throws. Any thread.
KeptAnalysis readKeptAnalysis(const std::filesystem::path& databaseFile, const std::filesystem::path& file,
                              int busyMillis);

} // namespace padloom::library
