#pragma once

#include <optional>
#include <string>

namespace padloom {

/// The per-user defaults store: QSettings in the app, an in-memory map in tests.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    /// The stored bytes under `key`, if any.
    virtual std::optional<std::string> value(const std::string& key) const = 0;
    /// Stores `bytes` under `key`; false when the store could not keep them.
    virtual bool setValue(const std::string& key, const std::string& bytes) = 0;
};

} // namespace padloom
