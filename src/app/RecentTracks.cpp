#include "app/RecentTracks.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace padloom {
namespace {

bool isFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

} // namespace

std::vector<std::string> RecentTracks::stored() const {
    std::vector<std::string> list;
    std::istringstream lines(store_.value(kTracksKey).value_or(std::string()));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) list.push_back(line);
    return list;
}

void RecentTracks::add(const std::string& path) {
    // A name with a line break cannot be kept one a line; it is simply not remembered.
    if (path.empty() || path.find('\n') != std::string::npos) return;
    std::vector<std::string> list = stored();
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > kMaxTracks) list.resize(kMaxTracks);
    std::string text;
    for (const auto& p : list)
        text += p + "\n";
    store_.setValue(kTracksKey, text);
    store_.setValue(kFolderKey, std::filesystem::path(path).parent_path().string());
}

std::vector<std::string> RecentTracks::tracks() const {
    std::vector<std::string> list = stored();
    std::erase_if(list, [](const std::string& p) {
        std::error_code ec;
        return !std::filesystem::is_regular_file(p, ec);
    });
    return list;
}

void RecentTracks::clear() {
    store_.setValue(kTracksKey, std::string());
}

std::string RecentTracks::startFolder(const std::string& music, const std::string& home) const {
    const std::string last = store_.value(kFolderKey).value_or(std::string());
    if (isFolder(last)) return last;
    if (isFolder(music)) return music;
    return home;
}

} // namespace padloom
