#include "library/KeptAnalysis.h"

#include "library/AnalysisAdapter.h"
#include "library/AnalysisBlob.h"
#include "library/LibraryDatabase.h"
#include "library/Sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <exception>

namespace padloom::library {
namespace fs = std::filesystem;
namespace {

// Whether a stored analysis can stand for the track: every band as long as the track, the
// overviews whole. A deck draws it without checking.
bool whole(const StoredAnalysis& a) {
    const auto points = static_cast<std::size_t>(a.count);
    const auto overview = static_cast<std::size_t>(Waveform::kOverviewPoints);
    return a.count > 0 && a.duration > 0 && a.low.size() == points && a.mid.size() == points &&
           a.high.size() == points && a.ovLow.size() == overview && a.ovMid.size() == overview &&
           a.ovHigh.size() == overview;
}

} // namespace

std::optional<FileStamp> fileStamp(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

KeptAnalysis readKeptAnalysis(const fs::path& databaseFile, const fs::path& file, int busyMillis) {
    KeptAnalysis out;
    out.stamp = fileStamp(file);
    if (!out.stamp) return out;
    try {
        // Without SQLITE_OPEN_CREATE: a library not made yet (or set aside right now) is not
        // made here. query_only keeps this connection a reader whatever it is asked.
        Connection db(databaseFile.string(), SQLITE_OPEN_READWRITE);
        configureConnection(db, busyMillis);
        db.exec("PRAGMA query_only = 1");
        Statement s(db, "SELECT a.data FROM tracks t JOIN analysis a ON a.track_id = t.id "
                        "WHERE t.path = ?1 AND t.size = ?2 AND t.mtime_ns = ?3 AND a.analyzer_version = ?4");
        s.bind(1, file.string()).bind(2, out.stamp->size).bind(3, out.stamp->mtimeNs);
        s.bind(4, std::int64_t{kAnalyzerVersion});
        if (!s.step()) return out;
        const auto blob = s.blob(0);
        while (s.step()) {
        }
        if (const auto stored = AnalysisBlob::decode(blob); stored && whole(*stored))
            out.wave = toWaveform(*stored);
    } catch (const std::exception&) {
        // Damaged, locked, of another schema or gone: the load analyses.
        out.wave = nullptr;
    }
    return out;
}

} // namespace padloom::library
