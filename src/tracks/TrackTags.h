#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace padloom {

/// Title and artist of a file, from its tags with the file name as fallback.
struct TrackTags {
    std::string title;
    std::string artist;

    /// Applies the tag items in order: non-empty "title"/"artist" values (any letter case)
    /// replace the defaults, the last one wins; the default title is the file name without
    /// its last extension, the default artist is empty.
    static TrackTags fromItems(const std::filesystem::path& file,
                               const std::vector<std::pair<std::string, std::string>>& items);
};

} // namespace padloom
