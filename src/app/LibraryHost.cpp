/*
 * Wraps the process's one library service for the window. The constructor works out the database
 * file and music folder, then hands the service callbacks that run through the executor and are
 * wrapped by `guarded`, so they do nothing once the host is gone. The first open-state report that
 * is not ready fixes `problem_`, and later reports become notices. Scan and analysis reports
 * update `scan_` and `analysis_`, which `statusChanged` turns into the footer's lines. A load
 * calls `keptAnalysis` on its own thread, which may record the file's stamp under `stampsMutex_`;
 * `analysisDone` later takes that stamp back on the main thread and stores the new analysis only
 * with it.
 */
#include "app/LibraryHost.h"

#include "core/Executor.h"

#include <cstdio>
#include <utility>

namespace padloom {
namespace {

// Runs `fn` only while the host that made it is there: answers the service posted may reach
// the main thread after the host went.
template <typename F> auto guarded(const std::shared_ptr<bool>& alive, F fn) {
    // The test is whether `alive_` still exists, not the bool it holds. Once the host releases it,
    // `lock` yields null and `fn` is skipped.
    return [weak = std::weak_ptr<bool>(alive), fn = std::move(fn)](auto&&... args) {
        if (weak.lock()) fn(std::forward<decltype(args)>(args)...);
    };
}

} // namespace

LibraryHost::LibraryHost(Options options)
    : onNotice_(std::move(options.onNotice)), onStatus_(std::move(options.onStatus)) {
    const auto environment =
        options.environment ? options.environment : library::LibraryPaths::processEnvironment();
    databaseFile_ = library::LibraryPaths::databaseFile(environment);
    musicFolder_ = library::LibraryPaths::musicFolder(environment);
    library::LibraryService::Options o;
    o.databaseFile = databaseFile_;
    o.firstFolders = {musicFolder_};
    o.scanOnStart = options.scanOnStart;
    Executor* executor = options.executor;
    // `executor` is captured as a raw pointer, so it must be set and must outlive the service;
    // each answer the service posts runs through it.
    o.post = [executor](std::function<void()> fn) { executor->post(std::move(fn)); };
    o.onStatus = guarded(alive_, [this](const library::LibraryStatus& status) {
        // The first report with a state is how the library opened, and it lasts; later
        // reports are failures of single steps.
        if (problem_.empty() && status.state != library::OpenState::ready) {
            status_ = status;
            problem_ = problemLine(status);
            // Only the `temporary` state, a library held in memory, stops loads from reading the
            // database file themselves.
            fileReadable_ = status.state != library::OpenState::temporary;
            std::fprintf(stderr, "padloom: %s\n", status.message.c_str());
            statusChanged();
            if (onChanged_) onChanged_();
            return;
        }
        notice(status.message);
    });
    o.onScanProgress = guarded(alive_, [this](library::ScanProgress p) {
        scan_ = p;
        statusChanged();
    });
    o.onScanFinished = guarded(alive_, [this](const library::ScanReport& r) {
        scan_.reset();
        statusChanged();
        // Example: 2 added and 0 otherwise gives a sum of 2, so open track lists are refreshed and
        // the notice reads "2 new, 0 changed, 0 moved, 0 missing". A scan with all counts zero
        // stays silent.
        if (r.added + r.moved + r.missing + r.updated > 0 && onTracksChanged_) onTracksChanged_();
        if (r.added + r.moved + r.missing + r.updated > 0)
            notice("Music folders scanned: " + std::to_string(r.added) + " new, " + std::to_string(r.updated) +
                   " changed, " + std::to_string(r.moved) + " moved, " + std::to_string(r.missing) + " missing");
    });
    o.onAnalysisProgress = guarded(alive_, [this](library::AnalysisProgress p) {
        // An end is the step from running to not running. `toggleAnalysis` sets `running` before
        // the service reports, so even a run that ends at its first report is noticed.
        const bool ended = analysis_.running && !p.running;
        analysis_ = p;
        statusChanged();
        if (ended)
            notice((stopping_ ? "Library analysis stopped: " : "Library analysis finished: ") +
                   std::to_string(p.done) + " tracks analysed");
        // The wording flag is cleared only after it has chosen this run's notice.
        if (ended) stopping_ = false;
        if (onChanged_) onChanged_();
    });
    service_ = std::make_unique<library::LibraryService>(std::move(o));
    lastRescan_ = std::chrono::steady_clock::now();
    refreshFolders();
}

LibraryHost::~LibraryHost() = default;

std::string LibraryHost::problemLine(const library::LibraryStatus& status) {
    using library::OpenState;
    switch (status.state) {
    case OpenState::ready: return {};
    case OpenState::setAside: return "Library was damaged: set aside, a new one started";
    case OpenState::readOnly: return "Library is read-only: cues and new tracks are not saved";
    case OpenState::temporary:
        // The two unusable cases are told apart only by the wording of the service's message.
        if (status.message.find("in use by another program") != std::string::npos)
            return "Library is in use by another program: nothing is saved this session";
        return "Library cannot be used: nothing is saved this session";
    }
    // Reached only for a state value outside the listed cases.
    return {};
}

std::string LibraryHost::activityLine(const library::ScanProgress* scan, const library::AnalysisProgress& analysis) {
    std::string line;
    // A scan that found nothing to look at has nothing to show.
    if (scan && scan->total > 0 && scan->done < scan->total)
        line = "Scanning music folders: " + std::to_string(scan->done) + " of " + std::to_string(scan->total);
    if (analysis.running) {
        if (!line.empty()) line += "   ·   ";
        line += "Analysing the library: " + std::to_string(analysis.done) + " done";
        if (analysis.pending > 0) line += ", " + std::to_string(analysis.pending) + " next";
    }
    return line;
}

std::string LibraryHost::importLine(const library::MixxxImportReport& r) {
    return "Imported " + std::to_string(r.tracks) + " tracks, " + std::to_string(r.hotCues) + " hot cues, " +
           std::to_string(r.crates) + " crates from Mixxx";
}

std::optional<double> LibraryHost::activityProgress(const library::ScanProgress* scan,
                                                   const library::AnalysisProgress& analysis) {
    // The scan takes precedence over the analysis. Example: 40 of 100 gives 0.4.
    if (scan && scan->total > 0 && scan->done < scan->total) return double(scan->done) / scan->total;
    if (analysis.running) {
        const int all = analysis.done + analysis.pending;
        // Example: 30 done and 10 pending gives 0.75. With both at zero, just after a start, the
        // bar shows 0 rather than dividing by zero.
        return all > 0 ? double(analysis.done) / all : 0.0;
    }
    return std::nullopt;
}

void LibraryHost::statusChanged() {
    // The optional scan is passed as a pointer, which is null while no scan runs.
    const library::ScanProgress* scan = scan_ ? &*scan_ : nullptr;
    if (onStatus_) onStatus_(problem_, activityLine(scan, analysis_), activityProgress(scan, analysis_));
}

void LibraryHost::notice(const std::string& text) {
    if (!text.empty() && onNotice_) onNotice_(text);
}

void LibraryHost::refreshFolders() {
    service_->folders(guarded(alive_, [this](std::vector<std::filesystem::path> folders) {
        folders_ = std::move(folders);
        if (onChanged_) onChanged_();
    }));
}

WaveformPtr LibraryHost::keptAnalysis(const std::string& file) {
    if (!fileReadable_) return nullptr;
    // This runs on the loading thread and reads the database file directly, waiting at most
    // `kLookupBusyMillis` for another program's lock.
    library::KeptAnalysis kept = library::readKeptAnalysis(databaseFile_, file, kLookupBusyMillis);
    // A stamp with no matching wave means the load will analyse the file, so the stamp is kept for
    // `analysisDone`. The mutex is needed because this thread and the main thread both touch
    // `stamps_`.
    if (kept.stamp && !kept.wave) {
        const std::lock_guard lock(stampsMutex_);
        stamps_[file] = *kept.stamp;
    }
    return std::move(kept.wave);
}

void LibraryHost::analysisDone(const std::string& file, const WaveformPtr& wave) {
    std::optional<library::FileStamp> stamp;
    {
        const std::lock_guard lock(stampsMutex_);
        if (const auto it = stamps_.find(file); it != stamps_.end()) {
            stamp = it->second;
            // The stamp is used once: a second `analysisDone` for the same file without a new load
            // stores nothing.
            stamps_.erase(it);
        }
    }
    // Without the stamp of the load's start (the file could not be read then) nothing says
    // which state of the file was analysed.
    if (stamp) service_->storeAnalysis(file, wave, stamp);
}

void LibraryHost::firstPlay(const std::string& file, int deck) {
    // `insert` fails for a file already played, so each file is marked once per session, whichever
    // deck plays it.
    if (!played_.insert(file).second) return;
    service_->trackForLoad(file, guarded(alive_, [this, deck](std::optional<library::TrackForLoad> track) {
        if (!track) return;
        service_->markPlayed(track->row.id, deck);
        // The session's history has a new track: an open browser asks again, after the mark.
        if (onTracksChanged_) onTracksChanged_();
    }));
}

void LibraryHost::addFolder(const std::filesystem::path& folder) {
    service_->addFolder(folder);
    // `folders_` changes only when the service answers this request, after the add has been
    // queued.
    refreshFolders();
}

void LibraryHost::removeFolder(const std::filesystem::path& folder) {
    service_->removeFolder(folder);
    refreshFolders();
}

void LibraryHost::toggleAnalysis() {
    if (analysis_.running) {
        // The end is seen later by the analysis progress callback, which words its notice as
        // "stopped".
        stopping_ = true;
        service_->stopAnalysis();
        return;
    }
    analysis_.running = true; // until the first report says how far it is
    analysis_.done = 0;
    analysis_.pending = 0;
    service_->startAnalysis();
    statusChanged();
    if (onChanged_) onChanged_();
}

void LibraryHost::importMixxx(const std::filesystem::path& mixxxDb) {
    service_->importMixxx(mixxxDb, guarded(alive_, [this](std::optional<library::MixxxImportReport> report,
                                                          const std::string& error) {
        // An empty error text shows nothing, because `notice` skips empty lines.
        notice(report ? importLine(*report) : error);
        if (report && onTracksChanged_) onTracksChanged_();
    }));
}

void LibraryHost::focusGained() {
    const auto now = std::chrono::steady_clock::now();
    // `lastRescan_` starts at construction, so focus within 30 seconds of start, or of the last
    // rescan, does not scan.
    if (now - lastRescan_ < kFocusRescanInterval) return;
    lastRescan_ = now;
    service_->rescan();
}

} // namespace padloom
