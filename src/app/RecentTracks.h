#pragma once

#include "core/SettingsStore.h"

#include <string>
#include <vector>

namespace padloom {

/// The tracks the user opened last and the folder they came from, kept in the settings store
/// so that the open dialog and File › Open Recent start where the user left off.
/// main thread only
class RecentTracks {
  public:
    explicit RecentTracks(SettingsStore& store) : store_(store) {}

    /// Notes that `path` (absolute) was opened: first in the list, its folder the last used.
    void add(const std::string& path);
    /// The tracks, newest first, at most kMaxTracks; files that are gone are left out.
    std::vector<std::string> tracks() const;
    /// Empties the list (the folder stays).
    void clear();
    /// The folder the open dialog starts in: the last one used while it exists, else `music`
    /// while it exists, else `home`.
    std::string startFolder(const std::string& music, const std::string& home) const;

    static constexpr const char* kTracksKey = "Padloom.recentTracks"; ///< one path a line
    static constexpr const char* kFolderKey = "Padloom.openFolder";
    static constexpr std::size_t kMaxTracks = 10;

  private:
    std::vector<std::string> stored() const;

    SettingsStore& store_;
};

} // namespace padloom
