#pragma once
// Waiting in a test for something another thread or process does: polled until it holds, with
// a deadline that only guards against a hang on a busy machine, never a fixed sleep.

#include <chrono>
#include <thread>

namespace padloom::test {

/// How long a wait may last before the test calls it a hang: long, as two cores that another
/// process keeps busy slow everything down many times.
constexpr std::chrono::seconds kHangGuard{60};

/// Calls `done` every `step` until it returns true (then true) or `guard` has passed (then
/// false).
template <class F>
bool waitUntil(F done, std::chrono::milliseconds step = std::chrono::milliseconds(1),
               std::chrono::steady_clock::duration guard = kHangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace padloom::test
