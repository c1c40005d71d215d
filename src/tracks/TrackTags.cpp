#include "tracks/TrackTags.h"

#include <algorithm>
#include <cctype>

namespace padloom {
namespace {

bool sameKey(const std::string& key, const char* name) {
    const std::string_view want(name);
    return key.size() == want.size() &&
           std::equal(key.begin(), key.end(), want.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

TrackTags TrackTags::fromItems(const std::filesystem::path& file,
                               const std::vector<std::pair<std::string, std::string>>& items) {
    TrackTags tags{file.filename().stem().string(), {}};
    for (const auto& [key, value] : items) {
        if (value.empty()) continue;
        if (sameKey(key, "title")) tags.title = value;
        else if (sameKey(key, "artist")) tags.artist = value;
    }
    return tags;
}

} // namespace padloom
