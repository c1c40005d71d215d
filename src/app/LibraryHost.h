#pragma once
// The track library as the window holds it: one library service for the process, opened at
// start in the XDG data folder, its answers run on the main thread. What the library has to
// say about itself (a damaged or locked database, a scan or an analysis under way) reaches
// the window's footer; loads read the analysis it keeps and give it the ones they make.

#include "library/KeptAnalysis.h"
#include "library/LibraryPaths.h"
#include "library/LibraryService.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <atomic>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace padloom {

class Executor;

class LibraryHost {
public:
    struct Options {
        Executor* executor = nullptr;                      ///< answers run on the main thread
        library::LibraryPaths::Environment environment{};  ///< the process's when unset
        bool scanOnStart = true;
        /// A sentence for a moment (a save that failed, an import's result).
        std::function<void(const std::string&)> onNotice{};
        /// What lasts, whenever it changes: the library's problem (a short line; empty while
        /// all is well) and what it is doing (scanning, analysing; empty when idle).
        std::function<void(const std::string& problem, const std::string& activity,
                           std::optional<double> progress)>
            onStatus{};
    };

    explicit LibraryHost(Options options);
    ~LibraryHost();
    LibraryHost(const LibraryHost&) = delete;
    LibraryHost& operator=(const LibraryHost&) = delete;

    library::LibraryService& service() { return *service_; }
    /// Called whenever the list of music folders, the analysis or the library's state changed.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
    /// Called when a scan found tracks added, changed, moved or gone, an import brought some, or
    /// a track entered the session's history.
    void setOnTracksChanged(std::function<void()> onTracksChanged) { onTracksChanged_ = std::move(onTracksChanged); }
    /// How the library opened; its message is empty while all is well.
    const library::LibraryStatus& status() const { return status_; }
    /// The library's file, and the folder a new library scans first.
    const std::filesystem::path& databaseFile() const { return databaseFile_; }
    const std::filesystem::path& musicFolder() const { return musicFolder_; }

    // Loading (the model's library hooks).
    /// The analysis kept for `file` as it is now, or null. Any thread (the loading thread).
    WaveformPtr keptAnalysis(const std::string& file);
    /// Keeps the analysis a load made of `file`. main thread
    void analysisDone(const std::string& file, const WaveformPtr& wave);
    /// Notes `file` as played on `deck`, once per file in a session. main thread
    void firstPlay(const std::string& file, int deck);

    // Folders and the whole-library analysis, as the menu shows them (main thread).
    /// The music folders as the library last said; refreshed after every change.
    const std::vector<std::filesystem::path>& folders() const { return folders_; }
    void addFolder(const std::filesystem::path& folder);
    void removeFolder(const std::filesystem::path& folder);
    bool analysing() const { return analysis_.running; }
    /// Starts or stops analysing every track without an analysis.
    void toggleAnalysis();
    /// Imports Mixxx's library at `mixxxDb`; the result is said as a notice.
    void importMixxx(const std::filesystem::path& mixxxDb);
    /// The window came to the front: the folders are scanned again (at most every
    /// kFocusRescanInterval), so files added or changed meanwhile are found.
    void focusGained();

    /// The footer's short line for how the library opened; empty when ready.
    static std::string problemLine(const library::LibraryStatus& status);
    /// The footer's line for a scan and an analysis under way; empty when neither runs.
    static std::string activityLine(const library::ScanProgress* scan, const library::AnalysisProgress& analysis);
    /// How far the scan under way is, else the analysis under way, 0 to 1; none when idle.
    static std::optional<double> activityProgress(const library::ScanProgress* scan,
                                                  const library::AnalysisProgress& analysis);
    /// The notice after an import.
    static std::string importLine(const library::MixxxImportReport& report);

    static constexpr std::chrono::seconds kFocusRescanInterval{30};
    /// How long a load waits for another program's lock on the library before it analyses.
    static constexpr int kLookupBusyMillis = 100;

private:
    void statusChanged();
    void refreshFolders();
    void notice(const std::string& text);

    std::filesystem::path databaseFile_, musicFolder_;
    library::LibraryStatus status_;
    std::string problem_;
    std::optional<library::ScanProgress> scan_;
    library::AnalysisProgress analysis_;
    bool stopping_ = false; // the user stopped the analysis that runs
    std::vector<std::filesystem::path> folders_;
    std::set<std::string> played_;
    std::chrono::steady_clock::time_point lastRescan_;
    std::function<void(const std::string&)> onNotice_;
    std::function<void(const std::string&, const std::string&, std::optional<double>)> onStatus_;
    std::function<void()> onChanged_;
    std::function<void()> onTracksChanged_;
    // Loads read the library file themselves unless it is one in memory (locked or unusable).
    std::atomic<bool> fileReadable_{true};
    std::mutex stampsMutex_;
    std::map<std::string, library::FileStamp> stamps_; // guarded: a file's stamp as its load began
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // answers after the host are dropped
    std::unique_ptr<library::LibraryService> service_;
};

} // namespace padloom
