/*
 * Implements the gate around one 64-bit word that holds the holder's token shifted left by one,
 * with bit 0 as a busy flag. `open` stores a token, and `acquire` sets the busy bit only when that
 * token holds the gate and it is idle. `release` adds up the timing and clears only the busy bit,
 * and `close` removes the token and then spins until the busy bit drops. Each render path
 * acquires, renders the mixer, hands the result to the tap and releases, or writes silence when it
 * cannot acquire.
 */
#include "dsp/RenderGate.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace padloom {

// The units depend on the platform (counter cycles or steady_clock ticks), so only differences
// between two stamps carry meaning.
std::uint64_t renderTicks() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

void RenderGate::open(std::uint32_t token) {
    // Release: whatever the main thread changed while the gate was closed (the mixer's rate)
    // is visible to the callback that acquires the token.
    word_.store(static_cast<std::uint64_t>(token) << 1, std::memory_order_release);
}

void RenderGate::close() {
    // Taking the token away first means no render can start any more; then at most the one
    // in progress has to finish (microseconds), however busy the callbacks are.
    word_.fetch_and(1u, std::memory_order_acq_rel);
    while (word_.load(std::memory_order_acquire) & 1u) std::this_thread::yield();
}

bool RenderGate::acquire(std::uint32_t token) noexcept {
    std::uint64_t mine = static_cast<std::uint64_t>(token) << 1;
    // Token 0 is refused because 0 shifted is the word of a closed gate, so it would match. The
    // relaxed check skips the compare-exchange when the token plainly does not match.
    if (token == 0 || word_.load(std::memory_order_relaxed) != mine) return false;
    // This fails if another render set the busy bit, or if the token changed after the check. The
    // acquire pairs with the release in `open`.
    return word_.compare_exchange_strong(mine, mine | 1u, std::memory_order_acquire,
                                         std::memory_order_relaxed);
}

void RenderGate::release(int frames, std::uint64_t begin) noexcept {
    const std::uint64_t spent = renderTicks() - begin;
    callbacks_.fetch_add(1, std::memory_order_relaxed);
    frames_.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
    busyTicks_.fetch_add(spent, std::memory_order_relaxed);
    // A plain load then store is enough here, because the busy bit is still held and so no other
    // render updates the maximum at the same time.
    if (spent > maxTicks_.load(std::memory_order_relaxed)) maxTicks_.store(spent, std::memory_order_relaxed);
    // Clears only the busy bit: if the gate was closed meanwhile, it stays closed.
    word_.fetch_and(~std::uint64_t{1}, std::memory_order_release);
}

bool RenderGate::render(std::uint32_t token, int frames, float* left, float* right) noexcept {
    return render(token, frames, left, right, nullptr, nullptr);
}

bool RenderGate::render(std::uint32_t token, int frames, float* left, float* right, float* phonesLeft,
                        float* phonesRight) noexcept {
    // No buffer is written in this case.
    if (frames <= 0) return false;
    const std::uint64_t begin = renderTicks();
    if (!acquire(token)) {
        const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(frames);
        std::memset(left, 0, bytes);
        std::memset(right, 0, bytes);
        if (phonesLeft && phonesRight) {
            std::memset(phonesLeft, 0, bytes);
            std::memset(phonesRight, 0, bytes);
        }
        return false;
    }
    mixer_.render(frames, left, right, phonesLeft, phonesRight);
    // The tap gets only the master pair, never the phones. It runs inside the gate, so it always
    // has a single producer.
    if (tap_) tap_->capture(mixer_, token, left, right, frames);
    release(frames, begin);
    return true;
}

bool RenderGate::renderInterleaved(std::uint32_t token, int frames, float* out) noexcept {
    if (frames <= 0) return false;
    const std::uint64_t begin = renderTicks();
    if (!acquire(token)) {
        std::memset(out, 0, sizeof(float) * 2 * static_cast<std::size_t>(frames));
        return false;
    }
    // The mixer renders in pieces of at most kScratchFrames. For example, 10000 frames are
    // rendered as 4096, 4096 and then 1808.
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kScratchFrames);
        mixer_.render(n, scratchL_, scratchR_);
        float* o = out + 2 * done;
        for (int i = 0; i < n; ++i) {
            o[2 * i] = scratchL_[i];
            o[2 * i + 1] = scratchR_[i];
        }
        done += n;
    }
    if (tap_) tap_->captureInterleaved(mixer_, token, out, frames);
    release(frames, begin);
    return true;
}

RenderGate::Stats RenderGate::stats() const {
    return {callbacks_.load(std::memory_order_relaxed), frames_.load(std::memory_order_relaxed),
            busyTicks_.load(std::memory_order_relaxed), maxTicks_.load(std::memory_order_relaxed)};
}

} // namespace padloom
