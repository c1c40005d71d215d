#pragma once

#include <ctime>

namespace padloom {

/// Seconds on CLOCK_MONOTONIC: the clock of touches, the router, haptics and the audio
/// engine's retries (never jumps with the wall clock). any thread, wait-free
inline double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

} // namespace padloom
