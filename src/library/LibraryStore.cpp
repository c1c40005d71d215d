/*
 * Turns the library's reads and writes into SQL on one connection: tracks and their analyses,
 * music folders, cue points, hot cues and loops, crates, and play history. Each method prepares a
 * Statement, binds numbered parameters and steps through rows; failures reach callers as SqlError.
 * Writes that touch several rows or tables run inside a Transaction committed at the end. The
 * session id is created on the first play and kept in session_ for later history searches.
 */
#include "library/LibraryStore.h"

#include "library/AnalysisAdapter.h"
#include "library/AnalysisBlob.h"

#include <sqlite3.h>

#include <chrono>

namespace padloom::library {
namespace fs = std::filesystem;
namespace {

// Shared by track() and search() and read back by readRow in this order. ?1 is bound to the
// current analyzer version, so the last column is 1 only for a current analysis, and coalesce
// turns a missing analysis row into 0.
constexpr const char* kRowColumns =
    "t.id, t.path, t.title, t.artist, t.album, t.genre, t.duration, t.bpm, t.musical_key, "
    "t.date_added, t.last_played, t.missing, coalesce(a.analyzer_version = ?1, 0)";

// Column positions follow kRowColumns; a null last_played leaves lastPlayed unset.
TrackRow readRow(Statement& s) {
    TrackRow r;
    r.id = s.integer(0);
    r.path = s.text(1);
    r.title = s.text(2);
    r.artist = s.text(3);
    r.album = s.text(4);
    r.genre = s.text(5);
    r.duration = s.real(6);
    r.bpm = s.optionalReal(7);
    r.key = s.text(8);
    r.dateAdded = s.integer(9);
    if (!s.isNull(10)) r.lastPlayed = s.integer(10);
    r.missing = s.integer(11) != 0;
    r.analysed = s.integer(12) != 0;
    return r;
}

// Each word typed matches the beginning of a word in any listed field; quotes are dropped
// so that no typed text is read as FTS syntax.
std::string matchExpression(const std::string& text) {
    // Traced: `Daft pu"nk` gives `"Daft"* "punk"*`, the quote dropped and each word quoted as a
    // prefix. Text made only of blanks and quotes gives an empty string, and search() then adds no
    // MATCH.
    std::string out, word;
    auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out += ' ';
        out += '"' + word + "\"*";
        word.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n') flush();
        else if (c != '"') word += c;
    }
    flush();
    return out;
}

// Each order ends on the row id in the same direction, so that the column's index (which
// holds the id) serves it without a sort; tracks without the value come last either way.
std::string orderBy(const SearchQuery& q) {
    // Traced for bpm: ascending gives "(t.bpm IS NULL) ASC, t.bpm ASC, t.id ASC", so tracks with a
    // tempo (0) come before those without; descending gives "(NOT t.bpm IS NULL) DESC, t.bpm DESC,
    // t.id DESC", so tracks with a tempo (1) again come first.
    const std::string d = q.descending ? " DESC" : " ASC";
    const std::string id = ", t.id" + d;
    // "Has no value" sorts up and "has a value" down, so that each direction has an index
    // it reads straight through (one direction per index).
    auto lastWithout = [&](const std::string& column, const std::string& none) {
        return q.descending ? "(NOT " + none + ") DESC, " + column + d + id
                            : "(" + none + ") ASC, " + column + d + id;
    };
    switch (q.sort) {
    case SortColumn::title: return "t.title COLLATE NOCASE" + d + id;
    case SortColumn::artist: return "t.artist COLLATE NOCASE" + d + ", t.title COLLATE NOCASE" + d + id;
    case SortColumn::bpm: return lastWithout("t.bpm", "t.bpm IS NULL");
    case SortColumn::duration: return "t.duration" + d + id;
    case SortColumn::key: return lastWithout("t.musical_key", "t.musical_key = ''");
    case SortColumn::dateAdded: return "t.date_added" + d + id;
    case SortColumn::lastPlayed: return lastWithout("t.last_played", "t.last_played IS NULL");
    }
    // Reached only for a sort value outside the cases listed above.
    return "t.id";
}

} // namespace

// Whole seconds since the Unix epoch, the unit of date_added, last_played and played_at.
std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

LibraryStore::LibraryStore(OpenedDatabase opened)
    : db_(std::move(opened.db)), state_(opened.state), message_(std::move(opened.message)) {}

std::vector<fs::path> LibraryStore::folders() {
    Statement s(*db_, "SELECT path FROM folders ORDER BY path");
    std::vector<fs::path> out;
    while (s.step()) out.emplace_back(s.text(0));
    return out;
}

void LibraryStore::addFolder(const fs::path& folder) {
    // Normalised so "/music/./house" and "/music/house" are one folder; a duplicate is ignored.
    Statement(*db_, "INSERT OR IGNORE INTO folders(path) VALUES (?1)")
        .bind(1, folder.lexically_normal().string())
        .run();
}

void LibraryStore::removeFolder(const fs::path& folder) {
    // Normalised the same way, so it matches the path addFolder stored.
    Statement(*db_, "DELETE FROM folders WHERE path = ?1").bind(1, folder.lexically_normal().string()).run();
}

std::optional<std::int64_t> LibraryStore::trackIdForPath(const fs::path& path) {
    // An exact string match; the path is not normalised here.
    Statement s(*db_, "SELECT id FROM tracks WHERE path = ?1");
    s.bind(1, path.string());
    if (!s.step()) return std::nullopt;
    return s.integer(0);
}

std::optional<TrackRow> LibraryStore::track(std::int64_t id) {
    Statement s(*db_, std::string("SELECT ") + kRowColumns +
                          " FROM tracks t LEFT JOIN analysis a ON a.track_id = t.id WHERE t.id = ?2");
    // The id takes ?2 so that ?1 stays the analyzer version kRowColumns expects.
    s.bind(1, std::int64_t{kAnalyzerVersion}).bind(2, id);
    if (!s.step()) return std::nullopt;
    return readRow(s);
}

std::vector<TrackRow> LibraryStore::search(const SearchQuery& q) {
    std::string sql = std::string("SELECT ") + kRowColumns + " FROM tracks t";
    const std::string match = matchExpression(q.text);
    // The word index is joined only when some word was typed; parameters of clauses left out stay
    // unbound.
    if (!match.empty()) sql += " JOIN track_words w ON w.rowid = t.id AND track_words MATCH ?2";
    if (q.crate) sql += " JOIN crate_tracks c ON c.track_id = t.id AND c.crate_id = ?3";
    if (q.sessionHistory)
        sql += " JOIN (SELECT track_id, max(id) AS played FROM history WHERE session_id = ?4 "
               "GROUP BY track_id) h ON h.track_id = t.id";
    sql += " LEFT JOIN analysis a ON a.track_id = t.id";
    // History is ordered by each track's latest history row, newest first, whatever the query's
    // sort column.
    sql += " ORDER BY " + (q.sessionHistory ? std::string("h.played DESC, t.id") : orderBy(q));
    sql += " LIMIT ?5";
    Statement s(*db_, sql);
    s.bind(1, std::int64_t{kAnalyzerVersion});
    if (!match.empty()) s.bind(2, match);
    if (q.crate) s.bind(3, *q.crate);
    // -1 is bound when this store has not started a session yet.
    if (q.sessionHistory) s.bind(4, session_ ? *session_ : std::int64_t{-1});
    s.bind(5, static_cast<std::int64_t>(q.limit));
    std::vector<TrackRow> rows;
    while (s.step()) rows.push_back(readRow(s));
    return rows;
}

std::int64_t LibraryStore::addTrack(const fs::path& path, std::int64_t size, std::int64_t mtimeNs,
                                    const FileTags& tags) {
    Statement s(*db_, "INSERT INTO tracks(path, file_name, size, mtime_ns, title, artist, album, genre, "
                      "duration, bpm, musical_key, date_added) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)");
    s.bind(1, path.string()).bind(2, path.filename().string()).bind(3, size).bind(4, mtimeNs);
    s.bind(5, tags.title).bind(6, tags.artist).bind(7, tags.album).bind(8, tags.genre);
    s.bind(9, tags.duration).bind(10, tags.bpm).bind(11, tags.key).bind(12, unixNow());
    s.run();
    // The id of the row this connection just inserted.
    return db_->lastInsertId();
}

std::int64_t LibraryStore::trackCount() { return db_->scalar("SELECT count(*) FROM tracks"); }

std::optional<FileStamp> LibraryStore::stamp(std::int64_t id) {
    Statement s(*db_, "SELECT size, mtime_ns FROM tracks WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return FileStamp{s.integer(0), s.integer(1)};
}

void LibraryStore::storeAnalysis(std::int64_t track, int version, const StoredAnalysis& analysis) {
    // The blob is encoded before the transaction opens, so the transaction holds only the writes.
    const auto blob = AnalysisBlob::encode(analysis);
    Transaction t(*db_);
    Statement(*db_, "INSERT OR REPLACE INTO analysis(track_id, analyzer_version, data) VALUES (?1, ?2, ?3)")
        .bind(1, track)
        .bind(2, std::int64_t{version})
        .bind(3, std::span<const std::uint8_t>(blob))
        .run();
    // The analysed tempo fills in a tempo the tags did not give.
    if (analysis.bpm)
        Statement(*db_, "UPDATE tracks SET bpm = ?2 WHERE id = ?1 AND bpm IS NULL").bind(1, track).bind(2, analysis.bpm).run();
    // Unlike the tempo, the duration is overwritten whenever the analysis measured one above zero.
    if (analysis.duration > 0)
        Statement(*db_, "UPDATE tracks SET duration = ?2 WHERE id = ?1").bind(1, track).bind(2, analysis.duration).run();
    t.commit();
}

std::optional<StoredAnalysis> LibraryStore::analysis(std::int64_t track, int version) {
    try {
        Statement s(*db_, "SELECT data FROM analysis WHERE track_id = ?1 AND analyzer_version = ?2");
        s.bind(1, track).bind(2, std::int64_t{version});
        if (!s.step()) return std::nullopt;
        const auto blob = s.blob(0);
        return AnalysisBlob::decode(blob);
    } catch (const SqlError& e) {
        // A damaged page in the cache costs an analysis, nothing more (see the start's checks).
        if (e.code() == SQLITE_CORRUPT) return std::nullopt;
        throw;
    }
}

std::vector<std::pair<std::int64_t, fs::path>> LibraryStore::unanalysed(int version, int limit) {
    // Missing files are skipped, and an analysis from another analyzer version counts as none.
    // Ordered by id, so repeated calls return the same front until those tracks are stored.
    Statement s(*db_, "SELECT t.id, t.path FROM tracks t LEFT JOIN analysis a ON a.track_id = t.id "
                      "WHERE t.missing = 0 AND (a.track_id IS NULL OR a.analyzer_version != ?1) "
                      "ORDER BY t.id LIMIT ?2");
    s.bind(1, std::int64_t{version}).bind(2, std::int64_t{limit});
    std::vector<std::pair<std::int64_t, fs::path>> out;
    while (s.step()) out.emplace_back(s.integer(0), s.text(1));
    return out;
}

TrackMemory LibraryStore::memory(std::int64_t track) {
    // Every field keeps its default when the track has no stored memory.
    TrackMemory m;
    Statement cue(*db_, "SELECT cue_point, beat_offset FROM track_memory WHERE track_id = ?1");
    cue.bind(1, track);
    if (cue.step()) {
        m.cuePoint = cue.optionalReal(0);
        m.beatOffset = cue.real(1);
    }
    Statement hot(*db_, "SELECT slot, position, colour FROM hot_cues WHERE track_id = ?1");
    hot.bind(1, track);
    while (hot.step()) {
        const auto slot = hot.integer(0);
        // Rows with a slot outside 0 to kHotCueCount - 1 are skipped, not indexed.
        if (slot >= 0 && slot < kHotCueCount)
            m.hotCues[static_cast<std::size_t>(slot)] =
                HotCue{hot.real(1), static_cast<std::uint32_t>(hot.integer(2))};
    }
    Statement loops(*db_, "SELECT id, start, end, name FROM loops WHERE track_id = ?1 ORDER BY start, id");
    loops.bind(1, track);
    while (loops.step()) m.loops.push_back({loops.integer(0), loops.real(1), loops.real(2), loops.text(3)});
    return m;
}

void LibraryStore::ensureMemoryRow(std::int64_t track) {
    // Gives the UPDATE that follows a row to change; an existing row is left as it is.
    Statement(*db_, "INSERT OR IGNORE INTO track_memory(track_id) VALUES (?1)").bind(1, track).run();
}

void LibraryStore::setCuePoint(std::int64_t track, std::optional<double> seconds) {
    // The row creation and the update commit together.
    Transaction t(*db_);
    ensureMemoryRow(track);
    Statement(*db_, "UPDATE track_memory SET cue_point = ?2 WHERE track_id = ?1").bind(1, track).bind(2, seconds).run();
    t.commit();
}

void LibraryStore::setHotCue(std::int64_t track, int slot, std::optional<HotCue> cue) {
    // The message counts slots from one, e.g. slot -1 gives "no hot cue 0".
    if (slot < 0 || slot >= kHotCueCount) throw SqlError("no hot cue " + std::to_string(slot + 1), SQLITE_RANGE);
    // An empty cue deletes the slot's row; otherwise the row is written with INSERT OR REPLACE.
    if (!cue) {
        Statement(*db_, "DELETE FROM hot_cues WHERE track_id = ?1 AND slot = ?2").bind(1, track).bind(2, std::int64_t{slot}).run();
        return;
    }
    Statement(*db_, "INSERT OR REPLACE INTO hot_cues(track_id, slot, position, colour) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, track)
        .bind(2, std::int64_t{slot})
        .bind(3, cue->position)
        .bind(4, std::int64_t{cue->colour})
        .run();
}

std::int64_t LibraryStore::addLoop(std::int64_t track, double start, double end, const std::string& name) {
    Statement(*db_, "INSERT INTO loops(track_id, start, end, name) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, track).bind(2, start).bind(3, end).bind(4, name).run();
    return db_->lastInsertId();
}

void LibraryStore::removeLoop(std::int64_t loop) {
    Statement(*db_, "DELETE FROM loops WHERE id = ?1").bind(1, loop).run();
}

void LibraryStore::setBeatOffset(std::int64_t track, double seconds) {
    Transaction t(*db_);
    ensureMemoryRow(track);
    Statement(*db_, "UPDATE track_memory SET beat_offset = ?2 WHERE track_id = ?1").bind(1, track).bind(2, seconds).run();
    t.commit();
}

std::int64_t LibraryStore::createCrate(const std::string& name) {
    Statement(*db_, "INSERT INTO crates(name) VALUES (?1)").bind(1, name).run();
    return db_->lastInsertId();
}

void LibraryStore::renameCrate(std::int64_t crate, const std::string& name) {
    Statement(*db_, "UPDATE crates SET name = ?2 WHERE id = ?1").bind(1, crate).bind(2, name).run();
}

void LibraryStore::deleteCrate(std::int64_t crate) {
    Statement(*db_, "DELETE FROM crates WHERE id = ?1").bind(1, crate).run();
}

void LibraryStore::addToCrate(std::int64_t crate, std::int64_t track) {
    Statement(*db_, "INSERT OR IGNORE INTO crate_tracks(crate_id, track_id) VALUES (?1, ?2)").bind(1, crate).bind(2, track).run();
}

void LibraryStore::removeFromCrate(std::int64_t crate, std::int64_t track) {
    Statement(*db_, "DELETE FROM crate_tracks WHERE crate_id = ?1 AND track_id = ?2").bind(1, crate).bind(2, track).run();
}

std::vector<Crate> LibraryStore::crates() {
    // The LEFT JOIN lists an empty crate with a count of 0; names sort without regard to case.
    Statement s(*db_, "SELECT c.id, c.name, count(ct.track_id) FROM crates c "
                      "LEFT JOIN crate_tracks ct ON ct.crate_id = c.id GROUP BY c.id ORDER BY c.name COLLATE NOCASE");
    std::vector<Crate> out;
    while (s.step()) out.push_back({s.integer(0), s.text(1), static_cast<int>(s.integer(2))});
    return out;
}

std::int64_t LibraryStore::session(std::int64_t now) {
    // Created once per store, on the first play; later plays join the same session.
    if (!session_) {
        Statement(*db_, "INSERT INTO sessions(started_at) VALUES (?1)").bind(1, now).run();
        session_ = db_->lastInsertId();
    }
    return *session_;
}

void LibraryStore::markPlayed(std::int64_t track, int deck, std::int64_t now) {
    // The session, play count, last-played time and history row commit together.
    Transaction t(*db_);
    const auto s = session(now);
    Statement(*db_, "UPDATE tracks SET last_played = ?2, play_count = play_count + 1 WHERE id = ?1")
        .bind(1, track).bind(2, now).run();
    Statement(*db_, "INSERT INTO history(session_id, track_id, played_at, deck) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, s).bind(2, track).bind(3, now).bind(4, std::int64_t{deck}).run();
    t.commit();
}

} // namespace padloom::library
