#pragma once
// The library as the window uses it. Every call returns at once (it only queues work); the
// database is read and written on the library's own worker thread, folders are scanned on a
// scan thread with a connection of its own, and the whole library is analysed on a thread at
// the idle scheduling class. Answers and reports come back through `post`, which runs a
// function on the main thread (the Qt app's queued call; tests drain a queue). The audio
// thread never calls any of it.

#include "library/KeptAnalysis.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTypes.h"
#include "library/MixxxImport.h"
#include "library/Scanner.h"
#include "tracks/Waveform.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace padloom::library {

/// Runs a function on the main thread.
using Poster = std::function<void(std::function<void()>)>;

/// What the window shows about the library itself: how it opened, what failed.
struct LibraryStatus {
    OpenState state = OpenState::ready;
    /// One sentence for the user; empty when there is nothing to say.
    std::string message;
};

/// How far the background analysis is.
struct AnalysisProgress {
    int done = 0;    ///< tracks analysed by this run
    int pending = 0; ///< tracks still without an analysis when the run last looked
    bool running = false;
};

/// A track as a deck loads it: its row, what it remembers, and its cached analysis.
struct TrackForLoad {
    TrackRow row;
    TrackMemory memory;
    WaveformPtr analysis; ///< null when the track must be analysed
};

class LibraryService {
public:
    struct Options {
        std::filesystem::path databaseFile;          ///< library.db (LibraryPaths::databaseFile)
        std::vector<std::filesystem::path> firstFolders; ///< folders a new library starts with
        Poster post;
        std::function<void(const LibraryStatus&)> onStatus;
        std::function<void(ScanProgress)> onScanProgress;
        std::function<void(const ScanReport&)> onScanFinished;
        std::function<void(AnalysisProgress)> onAnalysisProgress;
        bool scanOnStart = true;
        int busyMillis = 2000; ///< how long a write waits for another program's lock
    };

    /// Opens the library on the worker thread and, with scanOnStart, scans its folders.
    explicit LibraryService(Options options);
    /// Stops scanning and analysis, finishes queued writes, closes the database.
    ~LibraryService();
    LibraryService(const LibraryService&) = delete;
    LibraryService& operator=(const LibraryService&) = delete;

    // Browsing (main thread only). A search supersedes one still queued.
    void search(SearchQuery query, std::function<void(std::vector<TrackRow>)> done);
    void crates(std::function<void(std::vector<Crate>)> done);
    void folders(std::function<void(std::vector<std::filesystem::path>)> done);

    // Folders and scanning (main thread only). The app calls rescan() when its window gains
    // focus: a scan of an unchanged library only compares sizes and times.
    void addFolder(const std::filesystem::path& folder);
    void removeFolder(const std::filesystem::path& folder);
    void rescan();
    void stopScan();

    // Loading (main thread only). A file not yet in the library is added to it.
    void trackForLoad(const std::filesystem::path& file, std::function<void(std::optional<TrackForLoad>)> done);
    /// Keeps a finished analysis of `file` so that its next load skips analysing; a file not
    /// yet in the library is added to it. With `readAs` (the file's stamp when the analysed
    /// load began), only while the file and the library's track still have that stamp: an
    /// analysis of a file that changed since is not kept.
    void storeAnalysis(const std::filesystem::path& file, WaveformPtr wave,
                       std::optional<FileStamp> readAs = std::nullopt);
    void markPlayed(std::int64_t track, int deck);

    // Per-track memory (main thread only).
    void setCuePoint(std::int64_t track, std::optional<double> seconds);
    void setHotCue(std::int64_t track, int slot, std::optional<HotCue> cue);
    void addLoop(std::int64_t track, double start, double end, std::string name,
                 std::function<void(std::int64_t)> done = {});
    void removeLoop(std::int64_t loop);
    void setBeatOffset(std::int64_t track, double seconds);

    // Crates (main thread only).
    void createCrate(std::string name, std::function<void(std::int64_t)> done = {});
    void renameCrate(std::int64_t crate, std::string name);
    void deleteCrate(std::int64_t crate);
    void addToCrate(std::int64_t crate, std::int64_t track);
    void removeFromCrate(std::int64_t crate, std::int64_t track);

    /// Imports Mixxx's library read-only; the report, or the reason it failed.
    void importMixxx(const std::filesystem::path& mixxxDb,
                     std::function<void(std::optional<MixxxImportReport>, std::string error)> done);

    // Background analysis of every track without one (main thread only): at the idle
    // scheduling class, one track at a time, stopped between tracks, resumed where the
    // library says it stands.
    void startAnalysis();
    void stopAnalysis();

    /// Blocks until everything queued before it has run (tests, and an orderly exit).
    void flush();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace padloom::library
