#pragma once

#include <cstdint>
#include <string>

namespace padloom {

/// How much memory one decoded track may take, so that a very long file is refused with a
/// clear message instead of pushing the system into swap.
namespace MemoryBudget {

/// The share of the machine's physical memory one track may take.
inline constexpr double kTrackShare = 0.5;

/// Bytes one track may take: kTrackShare of physical memory (8 GiB when it cannot be read),
/// unless a limit was set.
std::int64_t trackLimitBytes();

/// Sets the limit in bytes (tests use small ones); 0 returns to the machine's share.
void setTrackLimitBytes(std::int64_t bytes);

/// Bytes of samples for `frames` stereo frames (two channels of 32-bit float).
inline std::int64_t sampleBytes(std::int64_t frames) { return frames * 2 * 4; }

/// The message for a track of `frames` frames at `sampleRate` Hz that exceeds `limitBytes`.
std::string refusal(std::int64_t frames, double sampleRate, std::int64_t limitBytes);

} // namespace MemoryBudget
} // namespace padloom
