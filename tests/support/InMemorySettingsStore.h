#pragma once
// A settings store in memory, for tests that must not touch the user's settings.

#include "core/SettingsStore.h"

#include <map>
#include <string>

namespace padloom {

/// A settings store that keeps its entries in a map, for tests.
class InMemorySettingsStore : public SettingsStore {
  public:
    std::optional<std::string> value(const std::string& key) const override {
        const auto it = entries.find(key);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    bool setValue(const std::string& key, const std::string& bytes) override {
        ++writes;
        if (refuseWrites) return false;
        entries[key] = bytes;
        return true;
    }

    std::map<std::string, std::string> entries; ///< stored bytes by key
    int writes = 0;                             ///< number of setValue calls
    bool refuseWrites = false;                  ///< act as a store whose file cannot be written
};

} // namespace padloom
