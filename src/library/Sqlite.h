#pragma once
// A thin owner of SQLite's connection and statement handles: errors become SqlError with
// SQLite's own message, handles are finalised when their owner goes. Not thread-safe: one
// thread uses a connection at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace padloom::library {

/// A failed SQLite call: its message and primary result code.
class SqlError : public std::runtime_error {
public:
    SqlError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    /// SQLite's primary result code (SQLITE_BUSY, SQLITE_CORRUPT, ...).
    int code() const { return code_; }

private:
    int code_;
};

class Connection;

/// One prepared statement; bind with 1-based indices, step, read columns 0-based.
class Statement {
public:
    Statement(Connection& db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::span<const std::uint8_t> blob);
    Statement& bindNull(int index);
    /// Binds a value or NULL.
    Statement& bind(int index, const std::optional<double>& value);

    /// Runs one step: true when a row is ready.
    bool step();
    /// Runs to the end, for statements that return no rows.
    void run();
    /// Clears bindings and rewinds for another run.
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::string text(int column) const;
    std::vector<std::uint8_t> blob(int column) const;

private:
    Connection* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

/// One open database.
class Connection {
public:
    /// Opens `uri` (a path or a file: URI) with SQLite's open `flags`; throws SqlError.
    Connection(const std::string& uri, int flags);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Runs one or more statements that return nothing.
    void exec(std::string_view sql);
    /// The first column of the first row of `sql`, as an integer (0 when no row).
    std::int64_t scalar(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    /// Throws SqlError for result `rc` when it is an error.
    void check(int rc, std::string_view what) const;
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

/// A transaction that rolls back unless committed; BEGIN IMMEDIATE so that a writer waits
/// for the write lock at the start rather than failing halfway. Inside another transaction
/// it is a savepoint, so that the outer one decides.
class Transaction {
public:
    explicit Transaction(Connection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& db_;
    bool nested_;
    bool done_ = false;
};

} // namespace padloom::library
