#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace padloom {

/// Finds touchpads among the event devices from what sysfs says about them, without opening
/// any device node: keyboards and everything else that is not a touchpad are never touched.
namespace TouchpadFinder {

/// An event device that looks like a touchpad.
struct Candidate {
    std::filesystem::path node; ///< its device node, e.g. /dev/input/event5
    std::string name;           ///< the name the kernel gives it
};

/// The touchpads among `sysClassInput`'s eventN entries, in event-number order, with their
/// nodes under `devInput`.
std::vector<Candidate> find(const std::filesystem::path& sysClassInput = "/sys/class/input",
                            const std::filesystem::path& devInput = "/dev/input");

} // namespace TouchpadFinder

} // namespace padloom
