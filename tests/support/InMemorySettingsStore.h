#pragma once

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
    void setValue(const std::string& key, const std::string& bytes) override {
        entries[key] = bytes;
        ++writes;
    }

    std::map<std::string, std::string> entries; ///< stored bytes by key
    int writes = 0;                             ///< number of setValue calls
};

} // namespace padloom
