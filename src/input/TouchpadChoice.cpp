#include "input/TouchpadChoice.h"

namespace padloom::TouchpadChoice {

void restore(const SettingsStore& settings, EvdevTouchpad& touchpad) {
    touchpad.setPreferred(settings.value(kSettingsKey).value_or(""));
}

void choose(const std::string& name, SettingsStore& settings, EvdevTouchpad& touchpad,
            PadModeController& controller, bool padModeOn) {
    settings.setValue(kSettingsKey, name);
    touchpad.setPreferred(name);
    if (!padModeOn || name.empty() || touchpad.name() == name) return;
    controller.setPadMode(false);
    controller.setPadMode(true);
}

bool worthOffering(const EvdevTouchpad& touchpad) { return touchpad.candidates().size() > 1; }

} // namespace padloom::TouchpadChoice
