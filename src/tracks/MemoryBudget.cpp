#include "tracks/MemoryBudget.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>

namespace padloom::MemoryBudget {
namespace {

constexpr std::int64_t kFallbackPhysicalBytes = std::int64_t{16} << 30;
std::atomic<std::int64_t> chosenLimit{0};

std::string size(double bytes) {
    char text[32];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
    else
        std::snprintf(text, sizeof text, "%.0f MB", std::ceil(bytes / 1e6));
    return text;
}

std::string length(double seconds) {
    const auto whole = static_cast<long long>(std::ceil(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

} // namespace

void setTrackLimitBytes(std::int64_t bytes) { chosenLimit.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed); }

std::int64_t trackLimitBytes() {
    if (const std::int64_t chosen = chosenLimit.load(std::memory_order_relaxed); chosen > 0) return chosen;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGESIZE);
    const double physical = pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size)
                                                   : static_cast<double>(kFallbackPhysicalBytes);
    return static_cast<std::int64_t>(physical * kTrackShare);
}

std::string refusal(std::int64_t frames, double sampleRate, std::int64_t limitBytes) {
    const double seconds = sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0;
    return "The file is too long to load: its " + length(seconds) + " of audio would take " +
           size(static_cast<double>(sampleBytes(frames))) + " of memory, more than the " +
           size(static_cast<double>(limitBytes)) + " a track may use (half of this computer's memory).";
}

} // namespace padloom::MemoryBudget
