/*
 * Runs the library behind the window on three kinds of thread: one worker owns the LibraryStore
 * and runs queued jobs in order, a scan thread walks the folders, and an analysis thread at idle
 * priority analyses tracks whose analysis is missing or from another analyzer version. Public
 * calls only enqueue a job or start a thread. Results go back through Options::post, and database
 * failures become LibraryStatus messages rather than exceptions. The scan thread normally opens
 * its own connection, while the analysis thread asks the worker for batches and hands each result
 * back to it as a write. The destructor stops scan and analysis first, then lets the worker drain
 * its queue before joining it.
 */
#include "library/LibraryService.h"

#include "library/AnalysisAdapter.h"
#include "library/LibraryStore.h"
#include "library/Scanner.h"
#include "library/TagReader.h"
#include "tracks/Analyzer.h"
#include "tracks/TrackLoader.h"

#include <sched.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace padloom::library {
namespace fs = std::filesystem;
namespace {

// Tracks the analysis thread asks the library for at a time.
constexpr int kAnalysisBatch = 16;

// Puts the calling thread in the idle scheduling class: it runs only on a core nothing else
// wants, so it cannot take time from the audio thread or the window. Falls back to the
// lowest nice value where SCHED_IDLE is refused.
void becomeIdle() {
    sched_param param{};
    // On Linux, pid 0 makes sched_setscheduler change only the calling thread, so the worker and
    // scan threads keep their class.
    if (::sched_setscheduler(0, SCHED_IDLE, &param) != 0) {
        constexpr int kLowestNice = 19;
        // errno is cleared because nice can succeed and still return -1; the result is ignored
        // either way, and a refusal leaves the thread at its usual priority.
        errno = 0;
        [[maybe_unused]] const int ignored = ::nice(kLowestNice);
    }
}

} // namespace

// Shared state of the service: the job queue and worker, plus the flags that start, repeat and
// stop the scan and analysis threads.
struct LibraryService::Impl {
    using Job = std::function<void(LibraryStore&)>;

    Options options;
    // Guards jobs and quitting, the two things the worker waits on.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    // Once set, the worker runs the jobs still queued and then leaves its loop.
    bool quitting = false;
    std::unique_ptr<LibraryStore> store; // worker thread only
    // Raised by each search call; a queued search runs only while its generation is still the
    // latest.
    std::atomic<std::uint64_t> searchGeneration{0};

    std::atomic<bool> closing{false}; // set by the destructor: no new scan or analysis starts
    std::thread scanThread;
    std::atomic<bool> scanStop{false};
    // True from the moment a scan is claimed until its thread's last pass ends; the exchange in
    // scan() lets only one caller claim it.
    std::atomic<bool> scanning{false};
    // Set by a scan asked for while one runs, so the running thread makes one more pass instead of
    // a second thread starting.
    std::atomic<bool> rescanAgain{false};

    std::thread analysisThread;
    std::atomic<bool> analysisStop{false};
    // Orders the stop check in the analysis thread against startAnalysis, so a start never sees a
    // run as going after it has decided to end.
    std::mutex analysisMutex;
    bool analysisRunning = false; // guarded by analysisMutex

    // The only thread that touches store.
    std::thread worker;

    void post(std::function<void()> fn) {
        // Without a poster the callback runs at once on whichever thread called, the worker, scan
        // or analysis thread.
        if (options.post) options.post(std::move(fn));
        else fn();
    }

    void status(OpenState state, std::string message) {
        if (!options.onStatus) return;
        // The callback and the status are captured by value, so the posted function does not
        // depend on options when it runs later.
        post([cb = options.onStatus, s = LibraryStatus{state, std::move(message)}] { cb(s); });
    }

    void enqueue(Job job) {
        {
            std::lock_guard lock(mutex);
            // The lock is dropped before notifying, so the woken worker does not block on the
            // mutex straight away.
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // A write from the window: a failure is reported, never thrown into the worker.
    void write(std::string what, std::function<void(LibraryStore&)> fn) {
        // The label fills the message: "add the music folder" gives "The library could not add the
        // music folder: " followed by the error text. Only SqlError is caught here; anything else
        // reaches the catch in run().
        enqueue([this, what = std::move(what), fn = std::move(fn)](LibraryStore& s) {
            try {
                fn(s);
            } catch (const SqlError& e) {
                status(s.state(), "The library could not " + what + ": " + e.what());
            }
        });
    }

    // The track of `file`, added when the library does not know it yet (a file opened from
    // outside the music folders); nothing for a file that cannot be read or a read-only library.
    std::optional<std::int64_t> findOrAdd(LibraryStore& s, const fs::path& file) {
        auto id = s.trackIdForPath(file);
        // A known path returns at once; a read-only library returns the lookup as it is, so an
        // unknown file gives nothing.
        if (id || s.state() == OpenState::readOnly) return id;
        struct stat st {};
        // Only a regular file: reading a pipe's tags would wait for a writer forever.
        const bool regular = ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
        const auto tags = regular ? readTags(file) : std::nullopt;
        if (!tags) return id;
        // Nanoseconds since the epoch from the stat above, e.g. tv_sec 12 and tv_nsec 345 give
        // 12000000345.
        const std::int64_t mtimeNs =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        try {
            if ((id = movedTrack(s, file, st.st_size))) {
                // The file moved since the last scan: the track follows it with its cues.
                Statement(s.db(), "UPDATE tracks SET path = ?2, file_name = ?3, mtime_ns = ?4, missing = 0 WHERE id = ?1")
                    .bind(1, *id).bind(2, file.string()).bind(3, file.filename().string()).bind(4, mtimeNs).run();
            } else {
                // Otherwise a new row with the tags just read; its id comes from the insert.
                id = s.addTrack(file, st.st_size, mtimeNs, *tags);
            }
        } catch (const SqlError&) {
            // The scan, on its own connection, may have added the same file meanwhile: the
            // path is unique, so the insert fails and the scan's row is the track.
            if (const auto added = s.trackIdForPath(file)) return added;
            // Any other failure, or a failed insert with no row under the path, goes to the
            // caller's handler.
            throw;
        }
        return id;
    }

    void run() {
        // The store is opened on the worker itself, so every use of it stays on this thread.
        store = std::make_unique<LibraryStore>(openLibraryDatabase(options.databaseFile, options.busyMillis));
        if (!store->message().empty()) status(store->state(), store->message());
        try {
            // The first folders go in only for a writable library that has none, so a later start
            // never re-adds a folder the user removed.
            if (store->state() != OpenState::readOnly && store->folders().empty())
                for (const auto& f : options.firstFolders) store->addFolder(f);
        } catch (const SqlError& e) {
            status(store->state(), std::string("The library could not add the music folder: ") + e.what());
        }
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                // Wakes for a job or for quitting. With quitting set and jobs still queued, those
                // jobs run first, so writes queued before the destructor are kept.
                wake.wait(lock, [&] { return quitting || !jobs.empty(); });
                if (jobs.empty()) break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            try {
                // A failing job is reported and the loop goes on with the next one.
                job(*store);
            } catch (const std::exception& e) {
                status(store->state(), std::string("The library failed: ") + e.what());
            }
        }
        // The store closes on the worker, the thread that opened it.
        store.reset();
    }

    // Scans with a connection of its own, so that browsing and cue edits go on beside it
    // (the log lets one writer and any readers share the file).
    // Each pass reads the folders afresh, so that one added during a scan is scanned by the
    // pass that follows.
    void scan(OpenState state) {
        if (state == OpenState::readOnly || closing) return;
        // A second call during a scan only asks the running thread for another pass.
        if (scanning.exchange(true)) {
            rescanAgain = true;
            return;
        }
        // A previous scan thread has already cleared scanning, so it has ended or is ending;
        // joining it frees scanThread for the new one.
        if (scanThread.joinable()) scanThread.join();
        scanStop = false;
        // Only ready and setAside states open a second connection; any other state scans through
        // the worker's store.
        const bool ownConnection = state == OpenState::ready || state == OpenState::setAside;
        scanThread = std::thread([this, ownConnection] {
            auto progress = [this](ScanProgress p) {
                if (options.onScanProgress) post([cb = options.onScanProgress, p] { cb(p); });
            };
            auto finished = [this](const ScanReport& r) {
                if (options.onScanFinished) post([cb = options.onScanFinished, r] { cb(r); });
            };
            do {
                rescanAgain = false;
                if (ownConnection) {
                    try {
                        OpenedDatabase opened;
                        // Without SQLITE_OPEN_CREATE the database file must already exist.
                        opened.db = std::make_unique<Connection>(options.databaseFile.string(), SQLITE_OPEN_READWRITE);
                        configureConnection(*opened.db, options.busyMillis);
                        // own and its connection last for this pass only; the next pass opens
                        // afresh.
                        LibraryStore own(std::move(opened));
                        finished(scanFolders(own, own.folders(), progress, scanStop));
                    } catch (const SqlError& e) {
                        status(OpenState::ready, std::string("The library scan failed: ") + e.what());
                    }
                } else {
                    // A library in memory has one connection: the scan runs as a job of the worker.
                    std::promise<void> done;
                    // The job refers to done and the callbacks on this thread's stack; the wait
                    // below keeps them alive until set_value runs.
                    enqueue([&](LibraryStore& s) {
                        try {
                            finished(scanFolders(s, s.folders(), progress, scanStop));
                        } catch (const SqlError& e) {
                            status(s.state(), std::string("The library scan failed: ") + e.what());
                        }
                        done.set_value();
                    });
                    done.get_future().wait();
                }
            } while (rescanAgain && !scanStop);
            // Cleared last, after every pass, so a scan asked for from here on starts a new
            // thread.
            scanning = false;
        });
    }

    // Starts the analysis thread; the caller has already set analysisRunning.
    void analyse() {
        analysisThread = std::thread([this] {
            becomeIdle();
            std::set<std::int64_t> failed;
            AnalysisProgress progress{0, 0, true};
            auto report = [this](AnalysisProgress p) {
                if (options.onAnalysisProgress) post([cb = options.onAnalysisProgress, p] { cb(p); });
            };
            for (;;) {
                {
                    // The stop flag is read under analysisMutex, so startAnalysis either clears it
                    // before this check or finds analysisRunning false afterwards and starts a new
                    // thread.
                    std::lock_guard lock(analysisMutex);
                    if (analysisStop) {
                        analysisRunning = false;
                        break;
                    }
                }
                std::promise<std::vector<std::pair<std::int64_t, fs::path>>> asked;
                auto answer = asked.get_future();
                // Failed ids may come back first and are dropped below, so the batch asks for that
                // many more: with 3 failed, 19 are asked for and a full answer still holds at
                // least 16 untried tracks.
                const int want = kAnalysisBatch + static_cast<int>(failed.size());
                // asked lives on this thread's stack; get() below waits for the job, so the
                // reference is used only while it exists.
                enqueue([&asked, want](LibraryStore& s) {
                    try {
                        asked.set_value(s.unanalysed(kAnalyzerVersion, want));
                    } catch (const SqlError&) {
                        asked.set_value({});
                    }
                });
                // Blocks until the worker reaches this job, behind any writes queued before it,
                // earlier analyses included.
                auto batch = answer.get();
                std::erase_if(batch, [&](const auto& t) { return failed.count(t.first) != 0; });
                progress.pending = static_cast<int>(batch.size());
                // No untried track left: analysisRunning goes false under the lock, so a later
                // startAnalysis starts a fresh thread.
                if (batch.empty()) {
                    std::lock_guard lock(analysisMutex);
                    analysisRunning = false;
                    break;
                }
                for (const auto& [id, path] : batch) {
                    // A stop takes effect between tracks; a track already being analysed finishes.
                    if (analysisStop) break;
                    try {
                        const auto buffer = TrackLoader::decode(path, 1);
                        const auto wave = Analyzer::analyze(*buffer, std::nullopt, 0);
                        // The result is written through the worker like any window write, so this
                        // thread never touches the store.
                        write("keep an analysis", [id = id, stored = toStored(*wave)](LibraryStore& s) {
                            s.storeAnalysis(id, kAnalyzerVersion, stored);
                        });
                        ++progress.done;
                    } catch (const std::exception&) {
                        // Unreadable now: skipped for this run, tried again by the next.
                        failed.insert(id);
                    }
                    // Reported after every track, analysed or failed; pending keeps the batch size
                    // from the last look.
                    report(progress);
                }
            }
            // A final report with running false, whether the run ended empty or by a stop.
            progress.running = false;
            progress.pending = 0;
            report(progress);
        });
    }

    // Flags both threads, then joins them; the scan ends when scanFolders sees scanStop, the
    // analysis after its current track.
    void stopThreads() {
        scanStop = true;
        analysisStop = true;
        if (scanThread.joinable()) scanThread.join();
        if (analysisThread.joinable()) analysisThread.join();
    }
};

LibraryService::LibraryService(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    // The worker starts only after options are set, since run() reads them.
    impl_->worker = std::thread([this] { impl_->run(); });
    // The scan goes in as a job, so it runs after the worker has opened the store.
    if (impl_->options.scanOnStart) rescan();
}

LibraryService::~LibraryService() {
    // closing makes scan() and startAnalysis() refuse new threads, including scans from jobs the
    // worker still runs below.
    impl_->closing = true;
    // Scan and analysis are joined while the worker still runs: the analysis thread may be waiting
    // on a worker answer and the in-memory scan on a worker job.
    impl_->stopThreads();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->quitting = true;
    }
    impl_->wake.notify_one();
    impl_->worker.join();
    // A scan queued before the close may have started one last pass; it stops at once.
    impl_->stopThreads();
}

void LibraryService::search(SearchQuery query, std::function<void(std::vector<TrackRow>)> done) {
    // Each search takes a new generation. When the worker reaches this job, a newer value means a
    // later search was queued, and this one is dropped without calling done.
    const auto generation = ++impl_->searchGeneration;
    impl_->enqueue([this, generation, query = std::move(query), done = std::move(done)](LibraryStore& s) {
        if (generation != impl_->searchGeneration.load()) return;
        try {
            // The search runs on the worker; only the rows travel to the main thread, moved into
            // done.
            impl_->post([done, rows = s.search(query)]() mutable { done(std::move(rows)); });
        } catch (const SqlError& e) {
            impl_->status(s.state(), std::string("The library could not search: ") + e.what());
        }
    });
}

void LibraryService::crates(std::function<void(std::vector<Crate>)> done) {
    // Through write(), so a failed listing is reported as a status and done is not called.
    impl_->write("list the crates", [this, done = std::move(done)](LibraryStore& s) {
        impl_->post([done, c = s.crates()]() mutable { done(std::move(c)); });
    });
}

void LibraryService::folders(std::function<void(std::vector<fs::path>)> done) {
    impl_->write("list the music folders", [this, done = std::move(done)](LibraryStore& s) {
        impl_->post([done, f = s.folders()]() mutable { done(std::move(f)); });
    });
}

void LibraryService::addFolder(const fs::path& folder) {
    impl_->write("add the music folder", [this, folder](LibraryStore& s) {
        s.addFolder(folder);
        // The new folder is scanned at once; during a running scan this becomes one more pass,
        // which reads the folders afresh.
        impl_->scan(s.state());
    });
}

void LibraryService::removeFolder(const fs::path& folder) {
    // Nothing is rescanned or removed from the tracks here.
    impl_->write("remove the music folder", [folder](LibraryStore& s) { s.removeFolder(folder); });
}

void LibraryService::rescan() {
    // A job, so the store's state is read on the worker before a scan thread starts.
    impl_->write("scan the music folders", [this](LibraryStore& s) { impl_->scan(s.state()); });
}

// Only sets the flag: the running pass ends at its next check of it, and no further pass follows.
void LibraryService::stopScan() { impl_->scanStop = true; }

void LibraryService::trackForLoad(const fs::path& file, std::function<void(std::optional<TrackForLoad>)> done) {
    // done is posted whether or not a track was found; it gets nothing for an unreadable file or a
    // database error.
    impl_->enqueue([this, file, done = std::move(done)](LibraryStore& s) {
        std::optional<TrackForLoad> out;
        try {
            const auto id = impl_->findOrAdd(s, file);
            if (id) {
                if (auto row = s.track(*id)) {
                    out = TrackForLoad{std::move(*row), s.memory(*id), nullptr};
                    // analysis stays null unless an analysis of the current analyzer version is
                    // stored.
                    if (const auto stored = s.analysis(*id, kAnalyzerVersion)) out->analysis = toWaveform(*stored);
                }
            }
        } catch (const SqlError& e) {
            impl_->status(s.state(), std::string("The library could not find the track: ") + e.what());
        }
        impl_->post([done, out = std::move(out)]() mutable { done(std::move(out)); });
    });
}

void LibraryService::storeAnalysis(const fs::path& file, WaveformPtr wave, std::optional<FileStamp> readAs) {
    if (!wave) return;
    impl_->write("keep the analysis", [this, file, wave, readAs](LibraryStore& s) {
        if (s.state() == OpenState::readOnly) return; // nothing is saved, and the window says so
        const auto id = impl_->findOrAdd(s, file);
        if (!id) return;
        // With readAs, both the file on disk and the stored track must still carry the stamp from
        // when the analysed load began; if either differs, the analysis is dropped.
        if (readAs && (fileStamp(file) != readAs || s.stamp(*id) != readAs)) return;
        s.storeAnalysis(*id, kAnalyzerVersion, toStored(*wave));
    });
}

void LibraryService::markPlayed(std::int64_t track, int deck) {
    // unixNow is read when the worker runs the job, not when the call was made.
    impl_->write("note the track as played", [track, deck](LibraryStore& s) { s.markPlayed(track, deck, unixNow()); });
}

void LibraryService::setCuePoint(std::int64_t track, std::optional<double> seconds) {
    impl_->write("save the cue point", [=](LibraryStore& s) { s.setCuePoint(track, seconds); });
}

void LibraryService::setHotCue(std::int64_t track, int slot, std::optional<HotCue> cue) {
    impl_->write("save the hot cue", [=](LibraryStore& s) { s.setHotCue(track, slot, cue); });
}

void LibraryService::addLoop(std::int64_t track, double start, double end, std::string name,
                             std::function<void(std::int64_t)> done) {
    impl_->write("save the loop", [=, this](LibraryStore& s) {
        const auto id = s.addLoop(track, start, end, name);
        // done is optional; when given, it receives the new loop's id on the main thread.
        if (done) impl_->post([done, id] { done(id); });
    });
}

void LibraryService::removeLoop(std::int64_t loop) {
    impl_->write("delete the loop", [=](LibraryStore& s) { s.removeLoop(loop); });
}

void LibraryService::setBeatOffset(std::int64_t track, double seconds) {
    impl_->write("save the beat grid", [=](LibraryStore& s) { s.setBeatOffset(track, seconds); });
}

void LibraryService::createCrate(std::string name, std::function<void(std::int64_t)> done) {
    impl_->write("make the crate", [=, this](LibraryStore& s) {
        const auto id = s.createCrate(name);
        if (done) impl_->post([done, id] { done(id); });
    });
}

void LibraryService::renameCrate(std::int64_t crate, std::string name) {
    impl_->write("rename the crate", [=](LibraryStore& s) { s.renameCrate(crate, name); });
}

void LibraryService::deleteCrate(std::int64_t crate) {
    impl_->write("delete the crate", [=](LibraryStore& s) { s.deleteCrate(crate); });
}

void LibraryService::addToCrate(std::int64_t crate, std::int64_t track) {
    impl_->write("add to the crate", [=](LibraryStore& s) { s.addToCrate(crate, track); });
}

void LibraryService::removeFromCrate(std::int64_t crate, std::int64_t track) {
    impl_->write("take out of the crate", [=](LibraryStore& s) { s.removeFromCrate(crate, track); });
}

void LibraryService::importMixxx(const fs::path& mixxxDb,
                                 std::function<void(std::optional<MixxxImportReport>, std::string)> done) {
    // Queued directly, not through write(): an SqlError becomes the error text handed to done
    // instead of a status message.
    impl_->enqueue([this, mixxxDb, done = std::move(done)](LibraryStore& s) {
        std::optional<MixxxImportReport> report;
        std::string error;
        try {
            report = importMixxxLibrary(s, mixxxDb);
        } catch (const SqlError& e) {
            error = std::string("Mixxx's library could not be imported: ") + e.what();
        }
        impl_->post([done, report, error] { done(report, error); });
    });
}

void LibraryService::startAnalysis() {
    // After the destructor has begun, no analysis starts.
    if (impl_->closing) return;
    {
        // A run still going (even one asked to stop) simply goes on; a finished one is joined,
        // which returns at once.
        std::lock_guard lock(impl_->analysisMutex);
        // Clearing the stop under the lock keeps a run that has not yet checked it going instead
        // of ending.
        impl_->analysisStop = false;
        if (impl_->analysisRunning) return;
        impl_->analysisRunning = true;
    }
    // A finished thread may still be posting its final report; join waits for that.
    if (impl_->analysisThread.joinable()) impl_->analysisThread.join();
    impl_->analyse();
}

// Takes effect between tracks; the current track finishes first.
void LibraryService::stopAnalysis() { impl_->analysisStop = true; }

void LibraryService::flush() {
    std::promise<void> done;
    // Jobs run in order, so once the worker reaches this one, every job queued before it, from any
    // thread, has run; done stays on this frame until then.
    impl_->enqueue([&done](LibraryStore&) { done.set_value(); });
    done.get_future().wait();
}

} // namespace padloom::library
