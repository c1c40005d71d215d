#pragma once
// The track library of a started Padloom, kept under a test's own folder: the program opens
// its library at start and scans the music folder, so a test run must touch neither the
// user's library and music nor another test's.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace padloom::test {

/// NAME=value settings that give a started program a library under `home`: its data folder
/// (`home`/data/Padloom/library.db) and an empty music folder (`home`/music), which is made.
inline std::vector<std::string> privateLibraryEnvironment(const std::string& home) {
    std::error_code ec;
    std::filesystem::create_directories(home + "/music", ec);
    return {"XDG_DATA_HOME=" + home + "/data", "XDG_MUSIC_DIR=" + home + "/music"};
}

/// The same settings as a prefix of a shell command ("NAME='value' ... ").
inline std::string privateLibraryPrefix(const std::string& home) {
    std::string prefix;
    for (const std::string& setting : privateLibraryEnvironment(home)) {
        const auto eq = setting.find('=');
        prefix += setting.substr(0, eq + 1) + "'" + setting.substr(eq + 1) + "' ";
    }
    return prefix;
}

/// A folder of the test process's own for the library settings of commands that have no home
/// folder of their own; removed when the process ends.
inline const std::string& processLibraryHome() {
    struct Folder {
        std::string path;
        Folder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "padloom-library-home-XXXXXX").string();
            if (::mkdtemp(pattern.data())) path = pattern;
        }
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

} // namespace padloom::test
