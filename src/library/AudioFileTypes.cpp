#include "library/AudioFileTypes.h"

#include "tracks/TrackLoader.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace padloom::library {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

AudioFileTypes::AudioFileTypes(const std::vector<fs::path>& dirs) {
    for (const auto& dir : dirs) {
        std::ifstream in(dir / "mime" / "globs2");
        if (!in) continue;
        haveDatabase_ = true;
        // Lines are "weight:type:glob[:flags]"; only simple "*.ext" globs name extensions.
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream fields(line);
            std::string weight, type, glob;
            std::getline(fields, weight, ':');
            std::getline(fields, type, ':');
            std::getline(fields, glob, ':');
            if (type.rfind("audio/", 0) != 0 || glob.size() < 3 || glob.rfind("*.", 0) != 0) continue;
            const std::string ext = glob.substr(2);
            if (ext.find_first_of("*?[") != std::string::npos) continue;
            audioExtensions_.insert(lower(ext));
        }
    }
}

std::vector<fs::path> AudioFileTypes::dataDirs(const LibraryPaths::Environment& env) {
    std::vector<fs::path> out;
    const auto home = env("XDG_DATA_HOME");
    if (home && fs::path(*home).is_absolute()) out.emplace_back(*home);
    else if (const auto h = env("HOME")) out.push_back(fs::path(*h) / ".local/share");
    const auto dirs = env("XDG_DATA_DIRS");
    std::istringstream list(dirs && !dirs->empty() ? *dirs : "/usr/local/share:/usr/share");
    std::string dir;
    while (std::getline(list, dir, ':'))
        if (fs::path(dir).is_absolute()) out.emplace_back(dir);
    return out;
}

bool AudioFileTypes::isAudio(const fs::path& file) {
    std::string ext = file.extension().string();
    if (ext.size() < 2) return false;
    ext = lower(ext.substr(1));
    if (haveDatabase_ && !audioExtensions_.count(ext)) return false;
    auto it = decodable_.find(ext);
    if (it == decodable_.end()) it = decodable_.emplace(ext, TrackLoader::opensExtension(ext)).first;
    return it->second;
}

} // namespace padloom::library
