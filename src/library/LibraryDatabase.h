#pragma once

#include "library/Sqlite.h"

#include <filesystem>
#include <memory>
#include <string>

namespace padloom::library {

/// How the library's database came up.
enum class OpenState {
    ready,      ///< opened (or made) and up to date
    setAside,   ///< the file was damaged: renamed aside, a new library started
    readOnly,   ///< opened for reading only: browsing works, nothing is saved
    temporary,  ///< could not be used (locked by another program, newer, unreadable): a
                ///< library in memory serves this session and the file is left as it was
};

/// An open library database and what the user should be told about it.
struct OpenedDatabase {
    std::unique_ptr<Connection> db;
    OpenState state = OpenState::ready;
    /// One sentence for the window; empty when ready.
    std::string message;
    /// Where a damaged file was moved to (setAside only).
    std::filesystem::path setAsideAs;
};

/// Opens the library at `file`: WAL journal, schema migrated. A damaged database is renamed
/// with a dated suffix (never deleted) together with its journal files, and a new one made.
/// A database locked by another process waits `busyMillis`, then is left alone for a library
/// in memory. Never throws; runs on the library's worker thread.
OpenedDatabase openLibraryDatabase(const std::filesystem::path& file, int busyMillis = 2000);

/// Applies the connection settings every library connection uses (busy wait, foreign keys).
void configureConnection(Connection& db, int busyMillis);

} // namespace padloom::library
