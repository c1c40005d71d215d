#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace padloom::library {

/// Where the library lives and which folder it scans first, by the XDG base directory and
/// user directory rules.
namespace LibraryPaths {

/// Reads an environment variable; empty optional when unset.
using Environment = std::function<std::optional<std::string>(const char*)>;

/// The process's own environment.
Environment processEnvironment();

/// `$XDG_DATA_HOME/Padloom/library.db`, `~/.local/share/Padloom/library.db` by default.
std::filesystem::path databaseFile(const Environment& env);

/// The user's music folder: XDG_MUSIC_DIR from the environment when it holds an absolute
/// path, else from `$XDG_CONFIG_HOME/user-dirs.dirs` (as xdg-user-dir reads it: "$HOME/..." or
/// an absolute path), else `~/Music`.
std::filesystem::path musicFolder(const Environment& env);

} // namespace LibraryPaths
} // namespace padloom::library
