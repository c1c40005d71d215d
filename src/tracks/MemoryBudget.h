#pragma once

#include <cstdint>
#include <string>

namespace padloom {

/// How much memory one decoded track may take, so that a very long file is refused with a
/// clear message instead of pushing the system into swap or running out of address space.
namespace MemoryBudget {

/// The share of the machine's physical memory (or of the control group's limit) one track
/// may take.
inline constexpr double kTrackShare = 0.5;

/// The most one track may take, and the words for where that bound comes from.
struct Limit {
    std::int64_t bytes = 0;
    std::string source; ///< "half of this computer's memory", …
};

/// kTrackShare of physical memory or of the control group's memory limit, whichever is
/// smaller, unless a limit was set.
Limit trackLimit();
/// Bytes of trackLimit().
std::int64_t trackLimitBytes();

/// Sets the limit in bytes (tests use small ones); 0 returns to the machine's share.
void setTrackLimitBytes(std::int64_t bytes);

/// Address space a new track may reserve: half of what the address-space limit (ulimit -v)
/// leaves, so the other deck and the decoders' threads keep room; the limit's source says so.
/// Without such a limit, bytes is the largest value an int64 holds.
Limit mappable();

/// Bytes of samples for `frames` stereo frames (two channels of 32-bit float).
inline std::int64_t sampleBytes(std::int64_t frames) { return frames * 2 * 4; }

/// The message for a track of `frames` frames at `sampleRate` Hz that exceeds `limit`.
std::string refusal(std::int64_t frames, double sampleRate, const Limit& limit);

/// "0:02", "1:04:09": a length in whole seconds, rounded up (or down).
std::string length(double seconds, bool roundUp = true);

} // namespace MemoryBudget
} // namespace padloom
