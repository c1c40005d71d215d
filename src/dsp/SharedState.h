#pragma once
// The records the main thread and the audio thread exchange. Each field has exactly one
// writer; plain values travel with relaxed ordering, and the change counters and the track
// pointer are published with release after the fields they cover (acquire on the reader).

#include <atomic>
#include <cstdint>

namespace padloom {

/// The audio thread's view of one track's samples; owned by its TrackBuffer. While a track is
/// still being decoded, `frames` grows: the loader stores it (release) after writing the
/// samples it covers and sets `complete` (release) once it holds the final count. The audio
/// thread loads `complete` first, then `frames` (both acquire), and reads nothing past them.
struct TrackRef {
    float* left = nullptr;
    float* right = nullptr;
    std::atomic<std::int64_t> frames{0}; ///< frames 0 … frames − 1 are final
    double sampleRate = 0;
    std::atomic<bool> complete{true};    ///< frames is the track's whole length
};

/// Parameters of one deck. W = main thread writes, A = audio thread writes.
struct DeckShared {
    std::atomic<TrackRef*> track{nullptr}; ///< W, release
    std::atomic<std::uint32_t> trackSeq{0}; ///< W, release, wraps
    std::atomic<bool> playing{false};       ///< W
    std::atomic<double> tempo{1.0};         ///< W, speed factor with sync correction
    std::atomic<double> bend{0.0};          ///< W, added to the speed factor
    std::atomic<bool> scratching{false};    ///< W
    std::atomic<double> scratchAccum{0.0};  ///< W, platter travel in seconds of audio
    std::atomic<double> scratchVel{0.0};    ///< W, seconds of audio per second
    std::atomic<std::uint32_t> scratchSeq{0}; ///< W, release, wraps
    std::atomic<double> seekPos{0.0};       ///< W, seconds
    std::atomic<std::uint32_t> seekSeq{0};  ///< W, release, wraps
    std::atomic<float> fader{1.0f};         ///< W, 0…1
    std::atomic<float> eqLow{0.5f};         ///< W, 0…1
    std::atomic<float> eqMid{0.5f};         ///< W, 0…1
    std::atomic<float> eqHigh{0.5f};        ///< W, 0…1
    std::atomic<float> filter{0.0f};        ///< W, −1 low-pass … +1 high-pass
    std::atomic<float> trim{1.0f};          ///< W, input gain from the analysis
    std::atomic<bool> loopOn{false};        ///< W
    std::atomic<bool> keylock{false};       ///< W, steady play keeps the recording's pitch
    std::atomic<bool> headphoneCue{false};  ///< W, the deck after its filter goes to the headphones
    std::atomic<double> loopIn{0.0};        ///< W, seconds
    std::atomic<double> loopOut{0.0};       ///< W, seconds
    std::atomic<double> pos{0.0};           ///< A (W resets to 0 on a track swap), seconds
    std::atomic<std::uint32_t> seekAck{0};  ///< A, release after pos
    /// A, release: the last `trackSeq` taken, stored once the chunk that took it is done with
    /// every track it read; a buffer replaced by that swap or an earlier one is no longer read.
    std::atomic<std::uint32_t> trackAck{0};
    std::atomic<double> rate{0.0};          ///< A, multiple of the recording's own speed
    std::atomic<float> peak{0.0f};          ///< A raises, W clears
    std::atomic<bool> ended{false};         ///< A sets, W clears
    /// A: the deck is heard in the master: moving, with its channel and the master gain above
    /// −60 dB, as of the last chunk rendered.
    std::atomic<bool> audible{false};
};

/// Mixer-wide parameters and the master meters.
struct MasterShared {
    std::atomic<float> crossfader{0.5f}; ///< W, 0 deck 0 only … 1 deck 1 only
    std::atomic<float> gain{0.85f};      ///< W, master gain
    std::atomic<float> headphoneMix{0.0f};   ///< W, 0 cue only … 1 master only
    std::atomic<float> headphoneLevel{1.0f}; ///< W, gain of the headphone mix
    std::atomic<float> peakL{0.0f};      ///< A raises, W clears
    std::atomic<float> peakR{0.0f};      ///< A raises, W clears
};

static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
static_assert(std::atomic<TrackRef*>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr auto kRelease = std::memory_order_release;
constexpr auto kAcquire = std::memory_order_acquire;

/// Raises an atomic peak to at least `v`; the main thread's clear may race and lose one frame.
inline void raisePeak(std::atomic<float>& peak, float v) noexcept {
    if (v > peak.load(kRelaxed)) peak.store(v, kRelaxed);
}

} // namespace padloom
