#pragma once

#include "dsp/MixerDSP.h"
#include "dsp/RecordTap.h"

#include <atomic>
#include <cstdint>

namespace padloom {

/// Hands the mixer to one output stream at a time. Every stream the engine opens gets a token;
/// its callback renders only while the gate holds that token and no other render is in
/// progress, and writes silence otherwise. A stream that was given up but still calls (a dead
/// server's thread, a library that closes late) can therefore never render the mixer, and two
/// streams can never render it at once.
class RenderGate {
public:
    /// Frames one planar render covers; longer requests are rendered in pieces.
    static constexpr int kScratchFrames = 4096;

    /// A gate for `mixer`; every render is also handed to `tap` when there is one (it does
    /// nothing unless a recording armed it).
    explicit RenderGate(MixerDSP& mixer, RecordTap* tap = nullptr) : mixer_(mixer), tap_(tap) {}
    RenderGate(const RenderGate&) = delete;
    RenderGate& operator=(const RenderGate&) = delete;

    /// A token no stream has had before. main thread only
    std::uint32_t newToken() { return ++lastToken_; }
    /// Lets `token`'s stream render; the gate must be closed. main thread only
    void open(std::uint32_t token);
    /// Takes the mixer back from whoever holds it; returns once no render is in progress (at
    /// most one callback's worth of waiting), after which no callback touches the mixer. main
    /// thread only
    void close();
    /// The token that may render now, 0 when none may. any thread, wait-free
    std::uint32_t holder() const { return static_cast<std::uint32_t>(word_.load(std::memory_order_acquire) >> 1); }

    /// Renders `frames` into two channel buffers for `token`, or writes silence when `token`
    /// does not hold the mixer. Returns whether the mixer rendered. audio thread only
    bool render(std::uint32_t token, int frames, float* left, float* right) noexcept;
    /// The same with the headphone mix in one mixer pass (see MixerDSP::render); silence in
    /// all four when `token` does not hold the mixer. audio thread only
    bool render(std::uint32_t token, int frames, float* left, float* right, float* phonesLeft,
                float* phonesRight) noexcept;
    /// The same into one interleaved stereo buffer. audio thread only
    bool renderInterleaved(std::uint32_t token, int frames, float* out) noexcept;

    /// Render timing since the gate was made.
    struct Stats {
        std::uint64_t callbacks = 0;
        std::uint64_t frames = 0;
        std::uint64_t busyTicks = 0;
        std::uint64_t maxTicks = 0;
    };
    /// any thread, wait-free
    Stats stats() const;

private:
    bool acquire(std::uint32_t token) noexcept;
    void release(int frames, std::uint64_t begin) noexcept;

    MixerDSP& mixer_;
    RecordTap* tap_;
    // The holder's token shifted left by one; bit 0 is set while its render runs.
    std::atomic<std::uint64_t> word_{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    std::uint32_t lastToken_ = 0;
    std::atomic<std::uint64_t> callbacks_{0}, frames_{0}, busyTicks_{0}, maxTicks_{0};
    // Only the render in progress uses these, and there is at most one.
    float scratchL_[kScratchFrames] = {};
    float scratchR_[kScratchFrames] = {};
};

/// A cheap time stamp for the callbacks: the time-stamp counter on x86 (no system call),
/// steady_clock ticks elsewhere. any thread, wait-free
std::uint64_t renderTicks() noexcept;

} // namespace padloom
