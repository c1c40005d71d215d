#pragma once

#include "core/SettingsStore.h"

namespace padloom {

/// The per-user defaults store over QSettings, organisation and application "Padloom"; values
/// are kept as bytes. main thread only
class QtSettingsStore : public SettingsStore {
  public:
    std::optional<std::string> value(const std::string& key) const override;
    /// Stores and writes the file at once; a failure is also told on standard error.
    bool setValue(const std::string& key, const std::string& bytes) override;

    static constexpr const char* kOrganisation = "Padloom";
    static constexpr const char* kApplication = "Padloom";
    /// The start of the line a failed save writes to standard error, before the file's name.
    static constexpr const char* kSaveFailurePrefix = "Padloom: settings not saved to ";
};

} // namespace padloom
