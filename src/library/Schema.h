#pragma once

namespace padloom::library {

class Connection;

/// The library's schema: each version is one migration from the one before, run in order in
/// one transaction, so a database of any earlier version (or an empty file) comes up to date.
namespace Schema {

/// The version the code writes (SQLite's user_version).
inline constexpr int kVersion = 1;

/// Brings `db` up to kVersion; throws SqlError. A database newer than the code is refused.
void migrate(Connection& db);

} // namespace Schema
} // namespace padloom::library
