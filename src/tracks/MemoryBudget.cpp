#include "tracks/MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

namespace padloom::MemoryBudget {
namespace {

constexpr std::int64_t kFallbackPhysicalBytes = std::int64_t{16} << 30;
constexpr std::int64_t kUnlimited = std::numeric_limits<std::int64_t>::max();
std::atomic<std::int64_t> chosenLimit{0};

std::string size(double bytes) {
    char text[32];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f MB", std::ceil(bytes / 1e6));
    return text;
}

// A limit file's number; kUnlimited for "max", a missing file or anything unreadable.
std::int64_t readLimit(const std::string& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text) || text == "max") return kUnlimited;
    try {
        const long long value = std::stoll(text);
        // cgroup v1 writes "no limit" as a huge page-rounded number.
        return value > 0 && value < (std::int64_t{1} << 62) ? value : kUnlimited;
    } catch (...) {
        return kUnlimited;
    }
}

// The memory limit of this process's control group (v2 memory.max or v1
// memory.limit_in_bytes); kUnlimited without one.
std::int64_t controlGroupLimit() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::int64_t limit = kUnlimited;
    while (std::getline(groups, line)) {
        // hierarchy-id:controllers:path
        const auto first = line.find(':');
        const auto second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty())
            limit = std::min(limit, readLimit("/sys/fs/cgroup" + path + "/memory.max"));
        else if (("," + controllers + ",").find(",memory,") != std::string::npos)
            limit = std::min(limit, readLimit("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
    }
    return limit;
}

// Address space this process has mapped now.
std::int64_t mappedBytes() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0;
    statm >> pages;
    const long page = sysconf(_SC_PAGESIZE);
    return pages * (page > 0 ? page : 4096);
}

} // namespace

void setTrackLimitBytes(std::int64_t bytes) { chosenLimit.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed); }

Limit trackLimit() {
    if (const std::int64_t chosen = chosenLimit.load(std::memory_order_relaxed); chosen > 0)
        return {chosen, "half of this computer's memory"};
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    const double physical = pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page)
                                                  : static_cast<double>(kFallbackPhysicalBytes);
    const std::int64_t group = controlGroupLimit();
    if (static_cast<double>(group) < physical)
        return {static_cast<std::int64_t>(static_cast<double>(group) * kTrackShare),
                "half of the memory this program's control group may use"};
    return {static_cast<std::int64_t>(physical * kTrackShare), "half of this computer's memory"};
}

std::int64_t trackLimitBytes() { return trackLimit().bytes; }

Limit mappable() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {kUnlimited, ""};
    const auto allowed = static_cast<std::int64_t>(std::min<rlim_t>(limit.rlim_cur, kUnlimited));
    return {std::max<std::int64_t>(0, (allowed - mappedBytes()) / 2),
            "half of what this program may still map under its address-space limit, ulimit -v"};
}

std::string length(double seconds, bool roundUp) {
    const auto whole = static_cast<long long>(roundUp ? std::ceil(seconds) : std::floor(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string refusal(std::int64_t frames, double sampleRate, const Limit& limit) {
    const double seconds = sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0;
    return "The file is too long to load: its " + length(seconds) + " of audio would take " +
           size(static_cast<double>(sampleBytes(frames))) + " of memory, more than the " +
           size(static_cast<double>(limit.bytes)) + " a track may use (" + limit.source + ").";
}

} // namespace padloom::MemoryBudget
