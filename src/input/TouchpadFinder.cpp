#include "input/TouchpadFinder.h"

#include "input/InputCapabilities.h"

#include <linux/input.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>

namespace padloom::TouchpadFinder {

namespace {

constexpr std::string_view kEventPrefix = "event";
constexpr unsigned kWacomVendor = 0x056a; // its tablets give fingers a node of their own

/// The N of "eventN", or -1 for any other name.
int eventNumber(const std::string& name) {
    if (name.size() <= kEventPrefix.size() ||
        name.compare(0, kEventPrefix.size(), kEventPrefix) != 0)
        return -1;
    int n = -1;
    const char* first = name.data() + kEventPrefix.size();
    const char* last = name.data() + name.size();
    const auto [end, err] = std::from_chars(first, last, n);
    return err == std::errc{} && end == last ? n : -1;
}

/// A hexadecimal number from a sysfs file such as id/vendor.
std::optional<unsigned> hexFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    unsigned v = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
    if (err != std::errc{} || end == text.data()) return std::nullopt;
    return v;
}

double millimetres(const std::optional<std::string>& text) {
    if (!text) return 0;
    int v = 0;
    const auto [end, err] = std::from_chars(text->data(), text->data() + text->size(), v);
    return err == std::errc{} && end == text->data() + text->size() && v > 0 ? v : 0;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

Placement placementOf(const std::filesystem::path& device, const std::string& name,
                      const std::string& sysname, const DeviceDirectory* directory) {
    const auto property = [&](const char* key) -> std::optional<std::string> {
        return directory ? directory->property(sysname, key) : std::nullopt;
    };
    const auto vendor = hexFile(device / "id" / "vendor");
    if (property("ID_INPUT_TABLET") == "1" ||
        (vendor == kWacomVendor && endsWith(name, "Finger")))
        return Placement::tabletFinger;
    if (const auto integration = property("ID_INPUT_TOUCHPAD_INTEGRATION")) {
        if (*integration == "internal") return Placement::internal;
        if (*integration == "external") return Placement::external;
    }
    // What udev's own touchpad rules fall back on: USB and Bluetooth pads are external.
    const auto bus = hexFile(device / "id" / "bustype");
    return bus == BUS_USB || bus == BUS_BLUETOOTH ? Placement::external : Placement::internal;
}

} // namespace

std::vector<Candidate> find(const std::filesystem::path& sysClassInput,
                            const std::filesystem::path& devInput,
                            const DeviceDirectory* directory) {
    std::vector<std::pair<int, Candidate>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(sysClassInput, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        const int n = eventNumber(entry);
        if (n < 0) continue;
        const auto device = it->path() / "device";
        const auto caps = InputCapabilities::read(device);
        if (!caps || !caps->looksLikeTouchpad()) continue;
        Candidate c;
        c.node = devInput / entry;
        c.sysname = entry;
        std::ifstream nameFile(device / "name");
        std::getline(nameFile, c.name);
        c.placement = placementOf(device, c.name, entry, directory);
        c.haptic = caps->hasHapticActuator();
        if (directory) {
            c.widthMm = millimetres(directory->property(entry, "ID_INPUT_WIDTH_MM"));
            c.heightMm = millimetres(directory->property(entry, "ID_INPUT_HEIGHT_MM"));
        }
        found.emplace_back(n, std::move(c));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.placement, a.first) < std::tie(b.second.placement, b.first);
    });
    std::vector<Candidate> out;
    out.reserve(found.size());
    for (auto& [n, c] : found)
        out.push_back(std::move(c));
    return out;
}

} // namespace padloom::TouchpadFinder
