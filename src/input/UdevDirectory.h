#pragma once

#include "input/DeviceDirectory.h"

struct udev;
struct udev_monitor;

namespace padloom {

/// The device directory over libudev: properties from udev's database (the hardware
/// database's ID_INPUT_WIDTH_MM, ID_INPUT_TOUCHPAD_INTEGRATION, …) and a monitor of the
/// input subsystem that reports devices after udev has processed them (so their access
/// rights are already in place). Without udev it knows nothing and watches nothing.
/// main thread only
class UdevDirectory : public DeviceDirectory {
  public:
    UdevDirectory();
    ~UdevDirectory() override;
    UdevDirectory(const UdevDirectory&) = delete;
    UdevDirectory& operator=(const UdevDirectory&) = delete;

    std::optional<std::string> property(const std::string& sysname,
                                        const std::string& key) const override;
    int monitorFd() const override;
    std::vector<Change> takeChanges() override;

  private:
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
};

} // namespace padloom
