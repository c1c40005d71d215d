#pragma once

#include "library/LibraryPaths.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace padloom::library {

/// Which files a scan takes for music: those whose extension the shared MIME database
/// (freedesktop.org's globs, which Qt and the desktop read too) gives an "audio/" type, and
/// that FFmpeg has a reader for. ".ogg" is audio as well as video: any audio type counts.
/// Without a MIME database, every extension FFmpeg reads counts (pictures too, which the
/// scan then finds soundless).
class AudioFileTypes {
public:
    /// Reads `mime/globs2` from each folder of `dataDirs`.
    explicit AudioFileTypes(const std::vector<std::filesystem::path>& dataDirs);

    /// The data folders of the XDG base directory rules: $XDG_DATA_HOME, then $XDG_DATA_DIRS
    /// (/usr/local/share:/usr/share by default).
    static std::vector<std::filesystem::path> dataDirs(const LibraryPaths::Environment& env);

    bool isAudio(const std::filesystem::path& file);

private:
    std::set<std::string> audioExtensions_; ///< lower case, without the dot
    bool haveDatabase_ = false;
    std::map<std::string, bool> decodable_;
};

} // namespace padloom::library
