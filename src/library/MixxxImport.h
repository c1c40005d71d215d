#pragma once

#include <filesystem>
#include <string>

namespace padloom::library {

class LibraryStore;

/// What an import of Mixxx's library brought.
struct MixxxImportReport {
    int tracks = 0;          ///< Mixxx tracks taken (new or merged by path)
    int withBpm = 0;         ///< of them, with a tempo
    int cuePoints = 0;
    int hotCues = 0;
    int hotCuesBeyondFour = 0; ///< Mixxx hot cues 5 and up, which Padloom has no slot for
    int loops = 0;
    int crates = 0;
};

/// Mixxx's own library database of the user: `~/.mixxx/mixxxdb.sqlite`.
std::filesystem::path mixxxDatabaseFile(const std::filesystem::path& home);

/// Imports Mixxx 2.x's library at `mixxxDb`, opened read-only: its tracks (merged with ours by
/// path), their tempo, key, main cue, the first four hot cues with their colours, saved loops
/// and its crates. Mixxx counts positions in interleaved stereo samples; they become seconds
/// by the track's sample rate. Runs in one transaction; throws SqlError (nothing imported).
MixxxImportReport importMixxxLibrary(LibraryStore& store, const std::filesystem::path& mixxxDb);

} // namespace padloom::library
