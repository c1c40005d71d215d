#pragma once

#include "input/DeviceDirectory.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace padloom {

/// Finds touchpads among the event devices from what sysfs and udev say about them, without
/// opening any device node: keyboards and everything else that is not a touchpad are never
/// touched.
namespace TouchpadFinder {

/// Where a touchpad sits, in the order pad mode prefers them.
enum class Placement : std::uint8_t {
    internal,     ///< built into the computer
    external,     ///< connected by USB or Bluetooth
    tabletFinger, ///< the finger node of a drawing tablet
};

/// An event device that looks like a touchpad.
struct Candidate {
    std::filesystem::path node; ///< its device node, e.g. /dev/input/event5
    std::string sysname;        ///< e.g. "event5"
    std::string name;           ///< the name the kernel gives it
    Placement placement = Placement::internal;
    double widthMm = 0;         ///< its size as udev's hardware database gives it; 0 unknown
    double heightMm = 0;
    bool haptic = false;        ///< it has an actuator that programs may drive
};

/// The touchpads among `sysClassInput`'s eventN entries with their nodes under `devInput`:
/// internal ones first, then external ones, tablets' finger nodes last; in event-number
/// order within each. `directory` adds what udev knows (may be null).
std::vector<Candidate> find(const std::filesystem::path& sysClassInput = "/sys/class/input",
                            const std::filesystem::path& devInput = "/dev/input",
                            const DeviceDirectory* directory = nullptr);

} // namespace TouchpadFinder

} // namespace padloom
