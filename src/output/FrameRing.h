#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace padloom {

/// A single-producer, single-consumer ring of stereo float frames, interleaved. The producer
/// (the master's callback) writes planar blocks; the consumer (the headphone stream's
/// callback) reads interleaved ones. Wait-free on both sides; a full ring drops what does not
/// fit and counts it.
class FrameRing {
public:
    /// Frames the ring holds: 340 ms at 48 kHz, far above any period a server runs at.
    static constexpr std::size_t kCapacity = 16384;
    static_assert((kCapacity & (kCapacity - 1)) == 0, "a power of two, for the index mask");

    /// Appends up to `frames` frames rendered at `when` (CLOCK_MONOTONIC seconds); returns how
    /// many fit. producer only
    std::size_t write(const float* left, const float* right, std::size_t frames, double when) noexcept;
    /// Frames ready to read. any thread, wait-free
    std::size_t available() const noexcept;
    /// Copies up to `frames` frames into `out` (interleaved) and consumes them; returns how
    /// many. consumer only
    std::size_t read(float* out, std::size_t frames) noexcept;
    /// Consumes up to `frames` frames unread; returns how many. consumer only
    std::size_t skip(std::size_t frames) noexcept;
    /// Frames written so far and when the last write was, as one consistent pair; false when
    /// the producer was writing them just then (try again at the next call). consumer only
    bool lastWrite(std::uint64_t& written, double& when) const noexcept;
    /// Frames read so far. consumer only
    std::uint64_t readCount() const noexcept { return tail_.load(std::memory_order_relaxed); }
    /// The largest block the producer has written at once, in frames. any thread
    std::size_t largestWrite() const noexcept { return largestWrite_.load(std::memory_order_relaxed); }
    /// Frames dropped because the ring was full. any thread
    std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    alignas(64) std::atomic<std::uint64_t> head_{0}; // frames written; producer stores (release)
    alignas(64) std::atomic<std::uint64_t> tail_{0}; // frames read; consumer stores (release)
    // The last write's head and time under a sequence count (odd while they change), so that
    // the reader sees a pair that belongs together without either side waiting.
    std::atomic<std::uint32_t> stampSeq_{0};
    std::atomic<std::uint64_t> stampHead_{0};
    std::atomic<double> stampTime_{0};
    std::atomic<std::size_t> largestWrite_{0};
    std::atomic<std::uint64_t> dropped_{0};
    float frames_[2 * kCapacity] = {};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

} // namespace padloom
