#include "dsp/TrackBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace padloom {
namespace {

std::size_t channelSamples(std::int64_t capacity) {
    if (capacity < 0) throw std::bad_alloc();
    return static_cast<std::size_t>(capacity) + 2 * TrackBuffer::kGuardFrames;
}

float* allocateChannel(std::int64_t capacity) {
    auto* p = static_cast<float*>(std::calloc(channelSamples(capacity), sizeof(float)));
    if (!p) throw std::bad_alloc();
    return p;
}

std::size_t pageRounded(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

// Address space only, and none of it accessible yet: open() makes a front part writable.
// Untouched pages read as zero and take no memory. Without MAP_NORESERVE the system would
// count the whole reservation against its commit limit.
float* mapChannel(std::int64_t most) {
    void* p = mmap(nullptr, channelSamples(most) * sizeof(float), PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Large pages: a long track is written once, front to back, and on small pages the
    // page faults of that first write cost more than decoding it (1.3 GB an hour is
    // 330,000 of them). A failure only leaves the small pages.
    madvise(p, channelSamples(most) * sizeof(float), MADV_HUGEPAGE);
    return static_cast<float*>(p);
}

// Makes the first `capacity` frames (and both guards) of a mapped channel writable.
bool openChannel(float* base, std::int64_t capacity, std::int64_t most) {
    const std::size_t bytes = std::min(pageRounded(channelSamples(capacity) * sizeof(float)),
                                       channelSamples(most) * sizeof(float));
    return mprotect(base, bytes, PROT_READ | PROT_WRITE) == 0;
}

void release(float* base, bool mapped, std::int64_t capacity) {
    if (!base) return;
    if (mapped)
        munmap(base, channelSamples(capacity) * sizeof(float)); // `capacity`: the whole reservation
    else
        std::free(base);
}

// Both channels or neither.
template <typename Make> float* second(float* first, bool mapped, std::int64_t capacity, Make make) {
    try {
        return make(capacity);
    } catch (...) {
        release(first, mapped, capacity);
        throw;
    }
}

} // namespace

TrackBuffer::TrackBuffer(std::int64_t room, double sampleRate_)
    : baseL(allocateChannel(room)), baseR(second(baseL, false, room, allocateChannel)),
      left(baseL + kGuardFrames), right(baseR + kGuardFrames), sampleRate(sampleRate_),
      ref(new TrackRef{left, right, room, sampleRate_, true}), mapped_(false), most_(room),
      capacity_(room), expected_(room) {}

TrackBuffer::TrackBuffer(Reserved, std::int64_t room, double sampleRate_, std::int64_t expectedFrames,
                         std::int64_t most)
    : baseL(mapChannel(most)), baseR(second(baseL, true, most, mapChannel)),
      left(baseL + kGuardFrames), right(baseR + kGuardFrames), sampleRate(sampleRate_),
      ref(new TrackRef{left, right, 0, sampleRate_, false}), mapped_(true), most_(most), capacity_(room),
      expected_(std::clamp<std::int64_t>(expectedFrames, 0, room)) {
    if (!openChannel(baseL, room, most) || !openChannel(baseR, room, most)) {
        delete ref;
        release(baseL, true, most);
        release(baseR, true, most);
        throw std::bad_alloc();
    }
}

std::shared_ptr<TrackBuffer> TrackBuffer::reserve(std::int64_t capacity, double sampleRate,
                                                  std::int64_t expectedFrames, std::int64_t most) {
    return std::shared_ptr<TrackBuffer>(
        new TrackBuffer(Reserved{}, capacity, sampleRate, expectedFrames, std::max(most, capacity)));
}

TrackBuffer::~TrackBuffer() {
    delete ref;
    release(baseL, mapped_, most_);
    release(baseR, mapped_, most_);
}

bool TrackBuffer::grow(std::int64_t frames) {
    const std::lock_guard lock(growing_);
    if (frames <= capacity_.load(kRelaxed)) return true;
    if (!mapped_ || frames > most_) return false;
    if (!openChannel(baseL, frames, most_) || !openChannel(baseR, frames, most_)) return false;
    capacity_.store(frames, kRelease);
    return true;
}

void TrackBuffer::setFrames(std::int64_t n) {
    ref->frames.store(std::clamp<std::int64_t>(n, 0, capacity()), kRelease);
}

void TrackBuffer::publish(std::int64_t n) {
    n = std::clamp<std::int64_t>(n, 0, capacity());
    if (n > ref->frames.load(kRelaxed)) ref->frames.store(n, kRelease);
}

void TrackBuffer::complete(std::int64_t n) {
    n = std::clamp<std::int64_t>(n, 0, capacity());
    // A loader may have written past the final count before it knew it; the frames there
    // were never published, and the interpolator needs zeros after the end.
    std::memset(left + n, 0, kGuardFrames * sizeof(float));
    std::memset(right + n, 0, kGuardFrames * sizeof(float));
    ref->frames.store(n, kRelease);
    ref->complete.store(true, kRelease);
}

std::int64_t TrackBuffer::expectedFrames() const {
    const bool done = !loading();
    const std::int64_t n = frames();
    return done ? n : std::max(n, expected_);
}

} // namespace padloom
