#pragma once

#include "core/SettingsStore.h"

namespace padloom {

/// The per-user defaults store over QSettings, organisation and application "Padloom"; values
/// are kept as bytes. main thread only
class QtSettingsStore : public SettingsStore {
  public:
    std::optional<std::string> value(const std::string& key) const override;
    void setValue(const std::string& key, const std::string& bytes) override;

    static constexpr const char* kOrganisation = "Padloom";
    static constexpr const char* kApplication = "Padloom";
};

} // namespace padloom
