/*
 * Brings the store in line with the audio files under a set of folders. The files are listed and
 * sorted first, then handled in batches of 64. Stat, path lookup and tag reading happen outside
 * any transaction, and only the resulting writes run inside one transaction per batch. Each scan
 * takes a mark one above the highest stored and stamps every track it sees; after the last batch,
 * tracks under the folders with another mark are flagged missing. A stop ends the scan between
 * batches and skips that last step.
 */
#include "library/Scanner.h"

#include "library/AudioFileTypes.h"
#include "library/LibraryStore.h"
#include "library/TagReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <string>

namespace padloom::library {
namespace fs = std::filesystem;
namespace {

// Files per transaction: small enough that a kill loses little work and the write lock is
// held briefly, large enough that commits (one log sync each) do not dominate.
constexpr int kFilesPerTransaction = 64;

struct FileStat {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// Fails for a path that cannot be stat'ed or that is not a regular file.
std::optional<FileStat> statFile(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStat{static_cast<std::int64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// A folder that cannot be opened or walked ends only its own walk. Paths are normalised lexically
// so they compare with stored paths and with the missing-track prefix. A stop returns a partial
// list.
std::vector<fs::path> audioFiles(const std::vector<fs::path>& folders, const std::atomic<bool>& stop) {
    AudioFileTypes types(AudioFileTypes::dataDirs(LibraryPaths::processEnvironment()));
    std::vector<fs::path> files;
    for (const auto& folder : folders) {
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (stop.load(std::memory_order_relaxed)) return files;
            std::error_code typeError;
            if (it->is_regular_file(typeError) && types.isAudio(it->path()))
                files.push_back(it->path().lexically_normal());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// What one file needs, found without the write lock (stat, lookup, tags), so that the
// transaction that applies a batch holds the lock only for the writes.
struct Pending {
    fs::path path;
    FileStat st;
    std::optional<std::int64_t> known; ///< the track at this path
    bool unchanged = false;
    std::optional<FileTags> tags;      ///< read when the file is new or changed
};

class ScanPass {
public:
    ScanPass(LibraryStore& store, std::int64_t mark) : store_(store), db_(store.db()), mark_(mark) {}

    /// What to do with the file; nothing when it is no track (`unreadable` says whether it
    /// should have been one).
    std::optional<Pending> look(const fs::path& path, bool& unreadable) {
        // Starts true, so a file that cannot be stat'ed counts as unreadable. readTags clears it
        // when the file turns out to have no audio. The caller reads the flag only when nothing is
        // returned.
        unreadable = true;
        const auto st = statFile(path);
        if (!st) return std::nullopt;
        Pending p{path, *st, {}, false, {}};
        Statement known(db_, "SELECT id, size, mtime_ns FROM tracks WHERE path = ?1");
        known.bind(1, path.string());
        if (known.step()) {
            p.known = known.integer(0);
            p.unchanged = known.integer(1) == st->size && known.integer(2) == st->mtimeNs;
        }
        if (!p.unchanged) {
            bool noAudio = false;
            p.tags = readTags(path, &noAudio);
            unreadable = !noAudio;
            if (!p.tags) return std::nullopt;
        }
        return p;
    }

    void apply(const Pending& p, ScanReport& report) {
        if (p.known && p.unchanged) {
            Statement(db_, "UPDATE tracks SET scan_mark = ?2, missing = 0 WHERE id = ?1").bind(1, *p.known).bind(2, mark_).run();
            ++report.unchanged;
        } else if (p.known) {
            update(*p.known, p.path, p.st, *p.tags);
            // The sound may have changed with the file: analyse it again; the cues stay.
            Statement(db_, "DELETE FROM analysis WHERE track_id = ?1").bind(1, *p.known).run();
            ++report.updated;
        } else if (const auto moved = movedTrack(store_, p.path, p.st.size)) {
            update(*moved, p.path, p.st, *p.tags);
            ++report.moved;
        } else {
            const auto id = store_.addTrack(p.path, p.st.size, p.st.mtimeNs, *p.tags);
            // addTrack takes no mark, so the new row is stamped here. Without this, the missing
            // step would flag the track at once.
            Statement(db_, "UPDATE tracks SET scan_mark = ?2 WHERE id = ?1").bind(1, id).bind(2, mark_).run();
            ++report.added;
        }
    }

private:
    void update(std::int64_t id, const fs::path& path, const FileStat& st, const FileTags& tags) {
        // bpm keeps its stored value when the tags carry none, while the key is replaced even by
        // an empty one. Changing the title, artist, album, genre or file name fires the trigger
        // that refreshes the word index.
        Statement s(db_, "UPDATE tracks SET path = ?2, file_name = ?3, size = ?4, mtime_ns = ?5, title = ?6, "
                         "artist = ?7, album = ?8, genre = ?9, duration = ?10, bpm = coalesce(?11, bpm), "
                         "musical_key = ?12, missing = 0, scan_mark = ?13 WHERE id = ?1");
        s.bind(1, id).bind(2, path.string()).bind(3, path.filename().string()).bind(4, st.size);
        s.bind(5, st.mtimeNs).bind(6, tags.title).bind(7, tags.artist).bind(8, tags.album);
        s.bind(9, tags.genre).bind(10, tags.duration).bind(11, tags.bpm).bind(12, tags.key).bind(13, mark_);
        s.run();
    }

    LibraryStore& store_;
    Connection& db_;
    std::int64_t mark_;
};

} // namespace

std::optional<std::int64_t> movedTrack(LibraryStore& store, const fs::path& file, std::int64_t size) {
    // Candidates share size and file name, with missing ones first and then lower ids. The first
    // whose stored path is not this file and no longer exists is taken; an error while testing a
    // path counts as gone.
    Statement s(store.db(), "SELECT id, path FROM tracks WHERE size = ?1 AND file_name = ?2 ORDER BY missing DESC, id");
    s.bind(1, size).bind(2, file.filename().string());
    while (s.step()) {
        std::error_code ec;
        if (s.text(1) != file.string() && !fs::exists(s.text(1), ec)) return s.integer(0);
    }
    return std::nullopt;
}

ScanReport scanFolders(LibraryStore& store, const std::vector<fs::path>& folders,
                       const std::function<void(ScanProgress)>& progress, const std::atomic<bool>& stop) {
    ScanReport report;
    Connection& db = store.db();
    // Example: a highest mark of 7 gives 8, and an empty table gives 1, which is above the
    // column's default of 0.
    const auto mark = db.scalar("SELECT coalesce(max(scan_mark), 0) + 1 FROM tracks");
    const auto files = audioFiles(folders, stop);
    const int total = static_cast<int>(files.size());
    if (progress) progress({0, total});
    ScanPass pass(store, mark);
    // Example: 150 files give batches 0–63, 64–127 and 128–149.
    for (int begin = 0; begin < total; begin += kFilesPerTransaction) {
        if (stop.load(std::memory_order_relaxed)) {
            report.stopped = true;
            return report;
        }
        const int end = std::min(total, begin + kFilesPerTransaction);
        std::vector<Pending> batch;
        for (int i = begin; i < end; ++i) {
            bool unreadable = false;
            if (auto p = pass.look(files[static_cast<std::size_t>(i)], unreadable)) batch.push_back(std::move(*p));
            else if (unreadable) ++report.unreadable;
        }
        Transaction t(db);
        for (const auto& p : batch) pass.apply(p, report);
        t.commit();
        if (progress) progress({end, total});
    }
    // After a stop, files not yet stamped would look unseen, so nothing is flagged missing.
    if (stop.load(std::memory_order_relaxed)) {
        report.stopped = true;
        return report;
    }
    Transaction t(db);
    for (const auto& folder : folders) {
        std::string prefix = folder.lexically_normal().string();
        // The trailing slash keeps /music from matching /music2/a.mp3.
        if (prefix.empty() || prefix.back() != '/') prefix += '/';
        // Only tracks not already missing are flagged, so report.missing counts the ones newly
        // lost in this scan.
        Statement s(db, "UPDATE tracks SET missing = 1 WHERE scan_mark != ?1 AND missing = 0 "
                        "AND substr(path, 1, length(?2)) = ?2");
        s.bind(1, mark).bind(2, prefix).run();
        report.missing += db.changes();
    }
    t.commit();
    return report;
}

} // namespace padloom::library
