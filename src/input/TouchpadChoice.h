#pragma once

#include "core/SettingsStore.h"
#include "input/EvdevTouchpad.h"
#include "input/PadModeController.h"

#include <string>

namespace padloom {

/// The user's choice of touchpad when there are several, kept in the settings by the
/// touchpad's name (event numbers change from boot to boot). main thread only
namespace TouchpadChoice {

/// The settings key; the value is the chosen touchpad's name, empty for the usual order.
inline constexpr const char* kSettingsKey = "Padloom.touchpad";

/// Applies the stored choice (at start).
void restore(const SettingsStore& settings, EvdevTouchpad& touchpad);
/// The user chose `name` (empty: the usual order): stored and applied; when pad mode is on
/// with another touchpad, it moves to the chosen one.
void choose(const std::string& name, SettingsStore& settings, EvdevTouchpad& touchpad,
            PadModeController& controller, bool padModeOn);
/// Whether there is a choice to offer: more than one touchpad.
bool worthOffering(const EvdevTouchpad& touchpad);

} // namespace TouchpadChoice
} // namespace padloom
