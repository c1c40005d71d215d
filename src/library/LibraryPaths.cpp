#include "library/LibraryPaths.h"

#include <cstdlib>
#include <fstream>

namespace padloom::library::LibraryPaths {
namespace fs = std::filesystem;
namespace {

fs::path home(const Environment& env) {
    const auto h = env("HOME");
    return h && !h->empty() ? fs::path(*h) : fs::path("/");
}

// An XDG base directory variable counts only when it holds an absolute path.
fs::path baseDir(const Environment& env, const char* name, const char* fallback) {
    const auto value = env(name);
    if (value && !value->empty() && fs::path(*value).is_absolute()) return *value;
    return home(env) / fallback;
}

} // namespace

Environment processEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

fs::path databaseFile(const Environment& env) {
    return baseDir(env, "XDG_DATA_HOME", ".local/share") / "Padloom" / "library.db";
}

fs::path musicFolder(const Environment& env) {
    // A session that exports the variable (as one that sources user-dirs.dirs does) means it.
    if (const auto exported = env("XDG_MUSIC_DIR"); exported && fs::path(*exported).is_absolute()) return *exported;
    std::ifstream in(baseDir(env, "XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_MUSIC_DIR=";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0) {
            std::string rest = value.substr(5);
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            // "$HOME/" alone means the user turned the music folder off; xdg-user-dir then
            // answers the home folder itself.
            return rest.empty() ? home(env) : home(env) / rest;
        }
        if (!value.empty() && value.front() == '/') return value;
    }
    return home(env) / "Music";
}

} // namespace padloom::library::LibraryPaths
