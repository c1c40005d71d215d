#pragma once

#include "midi/DJSetup.h"

class QWidget;

namespace padloom {

/// The installer's alerts as modal message boxes over a window. main thread only
class MessageBoxAlerts : public DJSetup::Alerts {
  public:
    /// Alerts over `parent` (may be null: application-modal).
    explicit MessageBoxAlerts(QWidget* parent) : parent_(parent) {}
    void show(const std::string& message, const std::string& text) override;

  private:
    QWidget* parent_;
};

} // namespace padloom
