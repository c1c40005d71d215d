#pragma once
// The hand-over of the master from the audio thread to a recording. One producer (the render
// callback in progress; the render gate lets only one run at a time) and one consumer (the
// recording's writer thread while a recording runs, the main thread between recordings; a
// thread join or start orders the hand-over between those two). Frames travel through a
// ring allocated once; events (a deck becoming audible, an overrun) through a second, small
// ring. Neither side ever waits: a full ring drops the frames and says so with an event.
// Each recording is a session with its own number; the producer starts it at its next render
// (so a render still finishing the previous session cannot leak into the next), and the
// consumer skips whatever came before that point.

#include "dsp/MixerDSP.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace padloom {

class RecordTap {
public:
    /// Frames the ring holds: 2^19, about 11 s at 48 kHz and 5.5 s at 96 kHz, room for the
    /// writer to stall on a slow disk for seconds before anything is lost.
    static constexpr std::size_t kCapacityFrames = std::size_t{1} << 19;
    /// Events the event ring holds; a deck becomes audible a few times a minute at most.
    static constexpr std::size_t kEventCapacity = 256;

    /// Something the audio thread saw at a frame of the recording.
    struct Event {
        /// audible: a deck became audible; overrun: the ring was full and frames were lost;
        /// resumed: another output stream took over after the last one stopped.
        enum class Kind : std::uint8_t { audible, overrun, resumed };
        Kind kind = Kind::audible;
        std::uint8_t deck = 0;       ///< audible: the deck that became audible
        std::uint32_t trackSeq = 0;  ///< audible: that deck's track counter then
        std::uint64_t frame = 0;     ///< recording frame at which it happened
        std::uint64_t dropped = 0;   ///< overrun: frames lost there
        double seconds = 0;          ///< resumed: time without a render before it
        double rate = 0;             ///< resumed: the mixer's rate from then on, Hz
        std::uint32_t session = 0;   ///< the recording it belongs to
    };

    /// Allocates the rings. main thread only
    RecordTap();
    RecordTap(const RecordTap&) = delete;
    RecordTap& operator=(const RecordTap&) = delete;

    /// Starts a new session: frame 0 of the recording is the first frame rendered after
    /// this. consumer only
    void arm();
    /// Stops handing frames over; a render in progress may still complete its hand-over.
    /// consumer only
    void disarm() { session_.store(0, std::memory_order_release); }
    /// Whether renders hand frames over. any thread, wait-free
    bool armed() const { return session_.load(std::memory_order_acquire) != 0; }
    /// Whether a render has started the session `arm` asked for. consumer only, wait-free
    bool started() noexcept;

    /// Hands over `frames` frames `mixer` rendered (planar) for the stream holding `token`,
    /// and notes decks that became audible and a change of stream. Does nothing while
    /// disarmed. audio thread only
    void capture(const MixerDSP& mixer, std::uint32_t token, const float* left, const float* right,
                 int frames) noexcept;
    /// The same for an interleaved stereo buffer. audio thread only
    void captureInterleaved(const MixerDSP& mixer, std::uint32_t token, const float* stereo,
                            int frames) noexcept;

    /// Moves up to `maxFrames` frames, interleaved stereo, into `out`; returns how many.
    /// consumer only, wait-free
    std::size_t read(float* out, std::size_t maxFrames) noexcept;
    /// Frames waiting in the ring. consumer only, wait-free
    std::size_t available() const noexcept;
    /// Takes the next event, if any. consumer only, wait-free
    bool nextEvent(Event& event) noexcept;
    /// Frames handed over in this session (dropped ones not counted). consumer only, wait-free
    std::uint64_t framesCaptured() noexcept;
    /// Frames dropped in this session because the ring was full. consumer only, wait-free
    std::uint64_t framesDropped() noexcept;
    /// Events dropped in this session because the event ring was full. consumer only, wait-free
    std::uint64_t eventsDropped() noexcept;

private:
    template <class Copy>
    void push(const MixerDSP& mixer, std::uint32_t token, int frames, Copy copy) noexcept;
    bool beginSession() noexcept; // producer: false while disarmed
    void noteDecks(const MixerDSP& mixer, std::uint64_t frame) noexcept;
    void noteStream(const MixerDSP& mixer, std::uint32_t token, std::uint64_t frame) noexcept;
    void postEvent(const Event& event) noexcept;

    std::unique_ptr<float[]> ring_;   // kCapacityFrames interleaved stereo frames
    std::unique_ptr<Event[]> events_; // kEventCapacity events
    // Frame counters since the tap was made; positions in the ring are counter mod capacity.
    std::atomic<std::uint64_t> head_{0}; // producer, release after the frames it covers
    std::atomic<std::uint64_t> tail_{0}; // consumer, release after it read the frames
    std::atomic<std::uint64_t> eventHead_{0}, eventTail_{0}; // the same for events
    // Session asked for (consumer, release; 0 = none) and the one the producer runs, stored
    // (release) after the session's start frame and reset counters.
    std::atomic<std::uint32_t> session_{0};
    std::atomic<std::uint32_t> running_{0};
    std::atomic<std::uint64_t> sessionStart_{0};            // producer: head at the session's start
    std::atomic<std::uint64_t> dropped_{0}, eventsLost_{0}; // producer: per session
    std::uint32_t lastSession_ = 0; // consumer: the session asked for
    bool synced_ = false;           // consumer: tail moved to the session's start
    // Producer-only state, reset when the producer starts a session.
    std::uint32_t producing_ = 0;
    bool overrunning_ = false;
    std::uint64_t overrunAt_ = 0, overrunDropped_ = 0;
    bool wasAudible_[2] = {false, false};
    std::uint32_t audibleSeq_[2] = {0, 0};
    std::uint32_t token_ = 0; // the stream of the last capture
    double lastCapture_ = 0;  // steady-clock seconds at the end of the last capture
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
};

} // namespace padloom
