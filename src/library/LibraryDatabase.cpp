#include "library/LibraryDatabase.h"

#include "library/Schema.h"

#include <sqlite3.h>

#include <array>
#include <ctime>
#include <system_error>

namespace padloom::library {
namespace fs = std::filesystem;
namespace {

// The tables whose pages are checked at every start. The analysis cache is left out: it is
// most of the file (seconds to check), and a damaged analysis only means analysing again
// (reading it reports the damage and the store ignores that row).
constexpr std::array kCheckedTables{"tracks",  "folders",      "track_memory", "hot_cues", "loops",
                                    "crates",  "crate_tracks", "sessions",     "history"};

bool damaged(int code) { return code == SQLITE_CORRUPT || code == SQLITE_NOTADB; }
bool busy(int code) { return code == SQLITE_BUSY || code == SQLITE_LOCKED; }

// The first row's text of a statement run to its end, so that it holds no lock afterwards.
std::string text(Statement& s) {
    std::string out = s.step() ? s.text(0) : std::string();
    while (s.step()) {
    }
    return out;
}

// Throws SqlError(SQLITE_CORRUPT) when a checked table's pages or indexes are damaged.
void checkTables(Connection& db) {
    if (db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'tracks'") == 0) return;
    for (const char* table : kCheckedTables) {
        Statement check(db, std::string("PRAGMA quick_check(") + table + ")");
        const std::string result = text(check);
        if (result != "ok") throw SqlError("damaged table " + std::string(table) + ": " + result, SQLITE_CORRUPT);
    }
}

std::string stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

// Renames the database and its journal files to `<name>.damaged-<UTC time>[-n]`; returns
// the new name of the database, or empty when it could not be renamed.
fs::path setAside(const fs::path& file) {
    fs::path target;
    std::error_code ec;
    for (int n = 0;; ++n) {
        target = file;
        target += ".damaged-" + stamp() + (n ? "-" + std::to_string(n) : "");
        if (!fs::exists(target, ec)) break;
    }
    fs::rename(file, target, ec);
    if (ec) return {};
    for (const char* journal : {"-wal", "-shm"}) {
        fs::path from = file, to = target;
        from += journal;
        to += journal;
        if (fs::exists(from, ec)) fs::rename(from, to, ec);
    }
    return target;
}

std::unique_ptr<Connection> openReadWrite(const fs::path& file, int busyMillis) {
    auto db = std::make_unique<Connection>(file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    configureConnection(*db, busyMillis);
    db->scalar("SELECT count(*) FROM sqlite_master");
    return db;
}

void prepare(Connection& db) {
    Statement wal(db, "PRAGMA journal_mode = WAL");
    if (text(wal) != "wal") throw SqlError("the library cannot use a write-ahead log", SQLITE_READONLY);
    // With the log, NORMAL loses at most the last transactions on a power cut, never consistency.
    db.exec("PRAGMA synchronous = NORMAL");
    checkTables(db);
    Schema::migrate(db);
}

OpenedDatabase inMemory(std::string message) {
    OpenedDatabase out;
    out.db = std::make_unique<Connection>(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    configureConnection(*out.db, 0);
    Schema::migrate(*out.db);
    out.state = OpenState::temporary;
    out.message = std::move(message);
    return out;
}

// A database that cannot be written: opened for reading (immutable when even the log's
// shared memory cannot be made, as on a read-only file system).
std::optional<OpenedDatabase> openReadOnly(const fs::path& file, int busyMillis) {
    for (const std::string& uri : {"file:" + file.string() + "?mode=ro",
                                   "file:" + file.string() + "?immutable=1"}) {
        try {
            auto db = std::make_unique<Connection>(uri, SQLITE_OPEN_READONLY);
            configureConnection(*db, busyMillis);
            if (db->scalar("PRAGMA user_version") != Schema::kVersion) return std::nullopt;
            checkTables(*db);
            OpenedDatabase out;
            out.db = std::move(db);
            out.state = OpenState::readOnly;
            out.message = "The library at " + file.string() +
                          " is read-only: tracks can be browsed and played, but cues and new "
                          "tracks are not saved.";
            return out;
        } catch (const SqlError&) {
        }
    }
    return std::nullopt;
}

} // namespace

void configureConnection(Connection& db, int busyMillis) {
    sqlite3_busy_timeout(db.handle(), busyMillis);
    db.exec("PRAGMA foreign_keys = ON");
}

OpenedDatabase openLibraryDatabase(const fs::path& file, int busyMillis) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path asideAs;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            auto db = openReadWrite(file, busyMillis);
            if (sqlite3_db_readonly(db->handle(), "main") == 1) {
                db.reset();
                if (auto ro = openReadOnly(file, busyMillis)) return std::move(*ro);
                return inMemory("The library at " + file.string() +
                                " is read-only and could not be read: this session's library is "
                                "kept in memory and not saved.");
            }
            prepare(*db);
            OpenedDatabase out;
            out.db = std::move(db);
            if (!asideAs.empty()) {
                out.state = OpenState::setAside;
                out.setAsideAs = asideAs;
                out.message = "The library was damaged. It was set aside as " + asideAs.string() +
                              " and a new library was started.";
            }
            return out;
        } catch (const SqlError& e) {
            if (damaged(e.code()) && attempt == 0) {
                asideAs = setAside(file);
                if (!asideAs.empty()) continue;
                return inMemory("The library at " + file.string() + " is damaged (" + e.what() +
                                ") and could not be set aside: this session's library is kept "
                                "in memory and not saved.");
            }
            if (busy(e.code()))
                return inMemory("The library at " + file.string() +
                                " is in use by another program: this session's library is kept "
                                "in memory and not saved. Close the other program and start "
                                "Padloom again.");
            if (e.code() == SQLITE_READONLY || e.code() == SQLITE_PERM || e.code() == SQLITE_CANTOPEN) {
                if (auto ro = openReadOnly(file, busyMillis)) return std::move(*ro);
            }
            return inMemory("The library at " + file.string() + " cannot be used (" + e.what() +
                            "): this session's library is kept in memory and not saved.");
        }
    }
    return inMemory("The library at " + file.string() + " is damaged again after it was set aside.");
}

} // namespace padloom::library
