#include "input/TouchpadFinder.h"

#include "input/InputCapabilities.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

namespace padloom::TouchpadFinder {

namespace {

constexpr std::string_view kEventPrefix = "event";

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

} // namespace

std::vector<Candidate> find(const std::filesystem::path& sysClassInput,
                            const std::filesystem::path& devInput) {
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
        std::ifstream nameFile(device / "name");
        std::getline(nameFile, c.name);
        found.emplace_back(n, std::move(c));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Candidate> out;
    out.reserve(found.size());
    for (auto& [n, c] : found)
        out.push_back(std::move(c));
    return out;
}

} // namespace padloom::TouchpadFinder
