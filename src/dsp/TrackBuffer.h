#pragma once

#include "dsp/SharedState.h"

#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>

namespace padloom {

/// Owner of one track's samples. Eight zero samples before sample 0 and at least eight after
/// the last valid one let the audio thread's four-point interpolation read past either end
/// without a bounds test. Samples the audio thread may read (those below `frames()`) never
/// change.
///
/// A buffer made with reserve() is filled while it plays. The most it may ever hold is
/// reserved up front as inaccessible address space, so it never moves; its capacity, the
/// part open for writing, starts at what the file is expected to need and grows within that
/// reservation when a file holds more. The system backs a page with memory when the loader
/// first writes it. The loader publishes how far it has written; the audio thread reads only
/// that far.
class TrackBuffer {
public:
    /// Zero-filled buffer of `capacity` frames (frames = capacity until the filler says less).
    TrackBuffer(std::int64_t capacity, double sampleRate);
    /// A buffer to fill while it plays: room for `capacity` frames, none published yet;
    /// `expectedFrames` is the length the file announces. Throws std::bad_alloc when the
    /// address space cannot be reserved.
    /// `most` (at least `capacity`) bounds later growth.
    static std::shared_ptr<TrackBuffer> reserve(std::int64_t capacity, double sampleRate,
                                                std::int64_t expectedFrames, std::int64_t most = 0);
    ~TrackBuffer();
    TrackBuffer(const TrackBuffer&) = delete;
    TrackBuffer& operator=(const TrackBuffer&) = delete;

    /// Sets the number of valid frames after filling (0 < n ≤ capacity); also updates `ref`.
    void setFrames(std::int64_t n);
    /// Frames 0 … n − 1 are written and final (n only grows). any loader thread
    void publish(std::int64_t n);
    /// The track is whole at n frames: the guard after it is cleared, then the count and the
    /// completion are published. loader thread only
    void complete(std::int64_t n);
    /// Opens room for at least `frames` frames, within the reservation; false when the
    /// reservation is too small or the system gives no more memory. loader threads
    bool grow(std::int64_t frames);
    /// Frames that may be written now. any thread
    std::int64_t capacity() const { return capacity_.load(kAcquire); }
    /// Frames the reservation could ever hold.
    std::int64_t most() const { return most_; }

    float* const baseL;
    float* const baseR;
    float* const left;  ///< sample 0 of the left channel (baseL + kGuardFrames)
    float* const right; ///< sample 0 of the right channel
    const double sampleRate;
    TrackRef* const ref;
    /// Frames that are final; the whole length once complete. any thread
    std::int64_t frames() const { return ref->frames.load(kAcquire); }
    /// The loader is still filling the buffer. any thread
    bool loading() const { return !ref->complete.load(kAcquire); }
    /// The length to show: the announced one while loading, the real one once complete.
    std::int64_t expectedFrames() const;

    static constexpr std::int64_t kGuardFrames = 8;

private:
    struct Reserved {};
    TrackBuffer(Reserved, std::int64_t capacity, double sampleRate, std::int64_t expectedFrames,
                std::int64_t most);

    const bool mapped_;
    const std::int64_t most_;
    std::atomic<std::int64_t> capacity_;
    std::mutex growing_;
    const std::int64_t expected_;
};

using TrackBufferPtr = std::shared_ptr<TrackBuffer>;

} // namespace padloom
