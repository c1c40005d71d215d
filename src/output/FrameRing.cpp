/*
 * Implements the wait-free ring. `write` copies frames into the slots past `head_` and then
 * publishes the new head with release; `read` and `skip` acquire that head, consume frames and
 * publish `tail_` with release, so `write` sees the freed room. Both counters only grow, and the
 * slot index is the counter masked by `kCapacity - 1`. Each write also leaves its head and time
 * under a sequence count, which `lastWrite` reads as one pair without either side waiting.
 */
#include "output/FrameRing.h"

#include <algorithm>

namespace padloom {

std::size_t FrameRing::write(const float* left, const float* right, std::size_t frames, double when) noexcept {
    const std::uint64_t head = head_.load(std::memory_order_relaxed);
    const std::uint64_t tail = tail_.load(std::memory_order_acquire);
    // Head minus tail never exceeds kCapacity, since no write adds more than the room: head 20000
    // and tail 4000 hold 16000 frames and leave 384 free.
    const std::size_t room = kCapacity - static_cast<std::size_t>(head - tail);
    const std::size_t n = std::min(room, frames);
    for (std::size_t i = 0; i < n; ++i) {
        // The mask wraps the counter into the array: frame 16390 lands in slot 6.
        const std::size_t at = static_cast<std::size_t>(head + i) & (kCapacity - 1);
        frames_[2 * at] = left[i];
        frames_[2 * at + 1] = right[i];
    }
    head_.store(head + n, std::memory_order_release);
    const std::uint32_t seq = stampSeq_.load(std::memory_order_relaxed);
    // The stamp is a sequence lock. Its fields are stored with release, so a reader that sees
    // a new field also sees the odd count before it (no fences: the thread sanitizer models none).
    stampSeq_.store(seq + 1, std::memory_order_relaxed);
    stampHead_.store(head + n, std::memory_order_release);
    stampTime_.store(when, std::memory_order_release);
    stampSeq_.store(seq + 2, std::memory_order_release);
    // Records the size of the block asked for, even when only part of it fit.
    if (frames > largestWrite_.load(std::memory_order_relaxed)) largestWrite_.store(frames, std::memory_order_relaxed);
    if (n < frames) dropped_.fetch_add(frames - n, std::memory_order_relaxed);
    return n;
}

bool FrameRing::lastWrite(std::uint64_t& written, double& when) const noexcept {
    const std::uint32_t before = stampSeq_.load(std::memory_order_acquire);
    // An odd count means a write is between its two count stores; the caller keeps the pair it
    // had.
    if (before & 1u) return false;
    // Acquire keeps the count's second read after the fields' reads.
    written = stampHead_.load(std::memory_order_acquire);
    when = stampTime_.load(std::memory_order_acquire);
    // A changed count means a write began during the reads, so the two values may come from
    // different writes.
    return stampSeq_.load(std::memory_order_relaxed) == before;
}

std::size_t FrameRing::available() const noexcept {
    return static_cast<std::size_t>(head_.load(std::memory_order_acquire) - tail_.load(std::memory_order_acquire));
}

std::size_t FrameRing::read(float* out, std::size_t frames) noexcept {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    const std::size_t n = std::min(static_cast<std::size_t>(head - tail), frames);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(tail + i) & (kCapacity - 1);
        out[2 * i] = frames_[2 * at];
        out[2 * i + 1] = frames_[2 * at + 1];
    }
    // Release orders this step's copies out of the slots before the producer can see the room and
    // overwrite them.
    tail_.store(tail + n, std::memory_order_release);
    return n;
}

std::size_t FrameRing::skip(std::size_t frames) noexcept {
    const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint64_t head = head_.load(std::memory_order_acquire);
    const std::size_t n = std::min(static_cast<std::size_t>(head - tail), frames);
    // Only the tail moves: the frames are given up without being copied.
    tail_.store(tail + n, std::memory_order_release);
    return n;
}

} // namespace padloom
