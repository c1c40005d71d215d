#pragma once

#include "core/SettingsStore.h"
#include "input/EvdevTouchpad.h"
#include "input/PadModeController.h"

#include <functional>
#include <string>

class QMainWindow;
class QMenu;

namespace padloom {

/// The "Touchpad" menu: shown while there is a touchpad, it first says whether the touchpad
/// in use can click back under the fingers; when there is more than one touchpad, it lists
/// them with "Automatic" (internal first, then external) and keeps the choice in the settings.
/// main thread only
class TouchpadMenu {
  public:
    /// A menu in `window`'s menu bar; `padModeOn` tells whether pad mode is on now,
    /// `hapticsOn` whether the user has haptics on.
    TouchpadMenu(QMainWindow& window, EvdevTouchpad& touchpad, SettingsStore& settings,
                 PadModeController& controller, std::function<bool()> padModeOn,
                 std::function<bool()> hapticsOn);
    /// Rebuilds the menu (touchpads came or went, or it is about to show).
    void refresh();
    /// The menu's first line: what the touchpad held now does with haptics (`held` is
    /// `unknown` when none is held), else what the next one to be taken (`nextHaptic`: it has an
    /// actuator) can do.
    static std::string hapticsLine(PadHaptics held, bool nextHaptic, bool hapticsOn);
    QMenu* menu() const { return menu_; }

    static constexpr const char* kTitle = "Touchpad";
    static constexpr const char* kAutomatic = "Automatic";

  private:
    QMenu* menu_;
    EvdevTouchpad& touchpad_;
    SettingsStore& settings_;
    PadModeController& controller_;
    std::function<bool()> padModeOn_;
    std::function<bool()> hapticsOn_;
};

} // namespace padloom
