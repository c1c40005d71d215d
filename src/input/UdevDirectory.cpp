#include "input/UdevDirectory.h"

#include <libudev.h>

namespace padloom {

UdevDirectory::UdevDirectory() : udev_(udev_new()) {
    if (!udev_) return;
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
}

UdevDirectory::~UdevDirectory() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

std::optional<std::string> UdevDirectory::property(const std::string& sysname,
                                                   const std::string& key) const {
    if (!udev_) return std::nullopt;
    udev_device* dev = udev_device_new_from_subsystem_sysname(udev_, "input", sysname.c_str());
    if (!dev) return std::nullopt;
    std::optional<std::string> value;
    if (const char* v = udev_device_get_property_value(dev, key.c_str())) value = v;
    udev_device_unref(dev);
    return value;
}

int UdevDirectory::monitorFd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

std::vector<DeviceDirectory::Change> UdevDirectory::takeChanges() {
    std::vector<Change> changes;
    if (!monitor_) return changes;
    // The monitor's socket is non-blocking: this returns nothing once it is drained.
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(dev);
        const char* sysname = udev_device_get_sysname(dev);
        if (action && sysname) changes.push_back({action, sysname});
        udev_device_unref(dev);
    }
    return changes;
}

} // namespace padloom
