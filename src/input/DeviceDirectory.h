#pragma once

#include <optional>
#include <string>
#include <vector>

namespace padloom {

/// What the system's device manager (udev) knows about input devices beyond sysfs, and
/// word of devices coming and going. The app uses udev; tests use a fake. main thread only
class DeviceDirectory {
  public:
    /// A device arriving, changing or leaving.
    struct Change {
        std::string action;  ///< "add", "remove", "change", …
        std::string sysname; ///< the event device, e.g. "event5"
    };

    virtual ~DeviceDirectory() = default;
    /// A property of input device `sysname` ("event5"); nothing when unset or unknown.
    virtual std::optional<std::string> property(const std::string& sysname,
                                                const std::string& key) const = 0;
    /// A descriptor that becomes readable when input devices come or go; -1 when none.
    virtual int monitorFd() const = 0;
    /// The changes that arrived since the last call, oldest first.
    virtual std::vector<Change> takeChanges() = 0;
};

} // namespace padloom
