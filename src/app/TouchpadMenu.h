#pragma once

#include "core/SettingsStore.h"
#include "input/EvdevTouchpad.h"
#include "input/PadModeController.h"

#include <functional>

class QMainWindow;
class QMenu;

namespace padloom {

/// The "Touchpad" menu: shown only when there is more than one touchpad, it lists them with
/// "Automatic" (internal first, then external) and keeps the choice in the settings.
/// main thread only
class TouchpadMenu {
  public:
    /// A menu in `window`'s menu bar; `padModeOn` tells whether pad mode is on now.
    TouchpadMenu(QMainWindow& window, EvdevTouchpad& touchpad, SettingsStore& settings,
                 PadModeController& controller, std::function<bool()> padModeOn);
    /// Rebuilds the list (touchpads came or went).
    void refresh();

    static constexpr const char* kTitle = "Touchpad";
    static constexpr const char* kAutomatic = "Automatic";

  private:
    QMenu* menu_;
    EvdevTouchpad& touchpad_;
    SettingsStore& settings_;
    PadModeController& controller_;
    std::function<bool()> padModeOn_;
};

} // namespace padloom
