#pragma once

#include "input/DeviceDirectory.h"
#include "input/EvdevTouchpad.h"
#include "input/PadModeController.h"

namespace padloom {

/// Hot-plug: follows the device directory's word of input devices coming and going. When
/// the touchpad pad mode holds goes away, pad mode ends cleanly (touches ended, pointer
/// shown); when touchpads come or go, the next request for pad mode looks afresh and the
/// menu of touchpads is rebuilt. main thread only
class TouchpadWatch {
  public:
    /// Collaborators must outlive the watch.
    TouchpadWatch(DeviceDirectory& directory, EvdevTouchpad& touchpad,
                  PadModeController& controller);

    /// The descriptor to watch for readability; -1 when hot-plug is not available.
    int fd() const { return directory_.monitorFd(); }
    /// Handles what arrived; true when an input device came or went.
    bool readable();

  private:
    DeviceDirectory& directory_;
    EvdevTouchpad& touchpad_;
    PadModeController& controller_;
};

} // namespace padloom
