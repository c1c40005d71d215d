#pragma once

#include "core/MidiEvent.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace padloom {

/// A fixed ring of incoming MIDI events between the thread that receives them (JACK's
/// process callback, RtMidi's input thread) and the main thread. One writer, one reader;
/// neither waits, locks or allocates. When the reader falls behind, new events are dropped
/// and counted: the newest state follows a moment later anyway, and a flood must not grow
/// memory.
class MidiInbox {
public:
    /// Room for this many events: several frames' worth of a flood of 10,000 a second.
    static constexpr std::size_t kCapacity = 4096;

    /// Adds one event of `size` bytes (only the first three are kept); false when the ring
    /// is full. receiving thread only, wait-free
    bool push(const std::uint8_t* bytes, std::size_t size) noexcept {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        const std::size_t tail = tail_.load(std::memory_order_acquire);
        if (head - tail == kCapacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        MidiEvent& e = events_[head % kCapacity];
        e.size = static_cast<std::uint8_t>(size > 254 ? 255 : size);
        for (std::size_t i = 0; i < e.bytes.size(); ++i) e.bytes[i] = i < size ? bytes[i] : 0;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    /// Takes up to `max` events in arrival order into `out`; how many it took. reader only
    std::size_t take(MidiEvent* out, std::size_t max) noexcept {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        const std::size_t head = head_.load(std::memory_order_acquire);
        std::size_t n = 0;
        for (; n < max && tail + n != head; ++n) out[n] = events_[(tail + n) % kCapacity];
        tail_.store(tail + n, std::memory_order_release);
        return n;
    }

    /// Events dropped because the ring was full. any thread, wait-free
    std::uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    static_assert(std::atomic<std::size_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    std::array<MidiEvent, kCapacity> events_{};
    std::atomic<std::size_t> head_{0}; // written by the receiving thread
    std::atomic<std::size_t> tail_{0}; // written by the reader
    std::atomic<std::uint64_t> dropped_{0};
};

} // namespace padloom
