#include "input/TouchpadWatch.h"

namespace padloom {

TouchpadWatch::TouchpadWatch(DeviceDirectory& directory, EvdevTouchpad& touchpad,
                             PadModeController& controller)
    : directory_(directory), touchpad_(touchpad), controller_(controller) {}

bool TouchpadWatch::readable() {
    bool changed = false;
    for (const auto& c : directory_.takeChanges()) {
        if (c.action != "add" && c.action != "remove") continue;
        changed = true;
        // The read on a vanished device fails too, but only once the event loop gets to
        // it; leaving here also covers a device that goes while nothing is pending.
        if (c.action == "remove" && !touchpad_.sysname().empty() && c.sysname == touchpad_.sysname())
            controller_.setPadMode(false);
    }
    if (changed) controller_.touchpadsChanged();
    return changed;
}

} // namespace padloom
