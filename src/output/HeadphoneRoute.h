#pragma once

#include "dsp/RenderGate.h"
#include "output/FrameRing.h"

#include <atomic>
#include <cstdint>

namespace padloom {

/// What the master's callback does with the headphone mix it renders in the same pass.
enum class HeadphoneMode : std::uint8_t {
    none,     ///< not rendered
    split,    ///< master in mono on the left, the headphone mix in mono on the right
    cuePorts, ///< into the stream's own headphone ports (JACK: same client, same cycle)
    ring,     ///< into the ring a second stream plays from
};

/// The engine's choice of what the master's callback does with the headphone mix, shared with
/// whichever stream renders; changed while streams run without reopening them.
class HeadphoneRoute {
public:
    /// main thread only
    void setMode(HeadphoneMode mode) { mode_.store(mode, std::memory_order_release); }
    /// any thread, wait-free
    HeadphoneMode mode() const noexcept { return mode_.load(std::memory_order_acquire); }
    /// The ring for `ring` mode.
    FrameRing& ring() { return ring_; }

private:
    std::atomic<HeadphoneMode> mode_{HeadphoneMode::none};
    static_assert(std::atomic<HeadphoneMode>::is_always_lock_free);
    FrameRing ring_;
};

/// One stream's rendering of the master and the headphone mix in one mixer pass, routed as
/// the route says; each stream has its own (its scratch is its own, so a stream that was given
/// up but still calls never writes into the running one's).
class RouteRenderer {
public:
    explicit RouteRenderer(HeadphoneRoute* route) : route_(route) {}

    /// Interleaved stereo output (PipeWire, PulseAudio). Returns whether the mixer rendered.
    /// audio thread only
    bool interleaved(RenderGate& gate, std::uint32_t token, int frames, float* out) noexcept;
    /// Two channel buffers and, when the stream has them, two headphone port buffers (JACK,
    /// ALSA). audio thread only
    bool planar(RenderGate& gate, std::uint32_t token, int frames, float* left, float* right,
                float* cueLeft = nullptr, float* cueRight = nullptr) noexcept;

private:
    static constexpr int kBlock = 1024; // frames rendered per pass into the scratch below
    bool renderBlock(RenderGate& gate, std::uint32_t token, int frames, HeadphoneMode mode) noexcept;

    HeadphoneRoute* route_;
    float masterL_[kBlock] = {}, masterR_[kBlock] = {};
    float phonesL_[kBlock] = {}, phonesR_[kBlock] = {};
};

} // namespace padloom
