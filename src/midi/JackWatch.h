#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace padloom::midi {

/// Tells whether the JACK server is still running its cycles. RtMidi's JACK output waits,
/// spinning, for room in a queue that only the server's cycles empty, so a send after the
/// server died (or hung) would never return; the port asks this first. A server killed
/// outright sends no notice, so the watch counts cycles: none for `kStallSeconds` means gone.
/// main thread only, except the counters the server's threads update.
class JackWatch {
public:
    /// A watch on the default server; null when none runs.
    static std::unique_ptr<JackWatch> open();
    ~JackWatch();
    JackWatch(const JackWatch&) = delete;
    JackWatch& operator=(const JackWatch&) = delete;

    /// False once the server has shut down, or has run no cycle for `kStallSeconds`.
    bool alive();

    /// Far longer than any cycle (a few milliseconds) and than the queue's room lasts
    /// (thousands of messages), far shorter than a user waits for a frozen window.
    static constexpr double kStallSeconds = 0.5;

private:
    JackWatch() = default;

    void* client_ = nullptr; // jack_client_t, kept out of the header
    std::atomic<bool> shutDown_{false};
    std::atomic<std::uint64_t> cycles_{0};
    std::uint64_t seenCycles_ = 0;
    double lastProgress_ = 0;
};

} // namespace padloom::midi
