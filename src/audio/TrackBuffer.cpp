#include "audio/TrackBuffer.h"

#include <sys/mman.h>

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

// Address space only: untouched pages read as zero and take no memory. Without
// MAP_NORESERVE the system would count the whole reservation against its commit limit.
float* mapChannel(std::int64_t capacity) {
    void* p = mmap(nullptr, channelSamples(capacity) * sizeof(float), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    // Large pages: a long track is written once, front to back, and on small pages the
    // page faults of that first write cost more than decoding it (1.3 GB an hour is
    // 330,000 of them). A failure only leaves the small pages.
    madvise(p, channelSamples(capacity) * sizeof(float), MADV_HUGEPAGE);
    return static_cast<float*>(p);
}

void release(float* base, bool mapped, std::int64_t capacity) {
    if (!base) return;
    if (mapped)
        munmap(base, channelSamples(capacity) * sizeof(float));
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

TrackBuffer::TrackBuffer(std::int64_t capacity_, double sampleRate_)
    : baseL(allocateChannel(capacity_)),
      baseR(second(baseL, false, capacity_, allocateChannel)), left(baseL + kGuardFrames),
      right(baseR + kGuardFrames), capacity(capacity_), sampleRate(sampleRate_),
      ref(new TrackRef{left, right, capacity_, sampleRate_, true}), mapped_(false),
      expected_(capacity_) {}

TrackBuffer::TrackBuffer(Reserved, std::int64_t capacity_, double sampleRate_,
                         std::int64_t expectedFrames)
    : baseL(mapChannel(capacity_)), baseR(second(baseL, true, capacity_, mapChannel)),
      left(baseL + kGuardFrames), right(baseR + kGuardFrames), capacity(capacity_),
      sampleRate(sampleRate_), ref(new TrackRef{left, right, 0, sampleRate_, false}),
      mapped_(true), expected_(std::clamp<std::int64_t>(expectedFrames, 0, capacity_)) {}

std::shared_ptr<TrackBuffer> TrackBuffer::reserve(std::int64_t capacity, double sampleRate,
                                                  std::int64_t expectedFrames) {
    return std::shared_ptr<TrackBuffer>(
        new TrackBuffer(Reserved{}, capacity, sampleRate, expectedFrames));
}

TrackBuffer::~TrackBuffer() {
    delete ref;
    release(baseL, mapped_, capacity);
    release(baseR, mapped_, capacity);
}

void TrackBuffer::setFrames(std::int64_t n) {
    ref->frames.store(std::clamp<std::int64_t>(n, 0, capacity), kRelease);
}

void TrackBuffer::publish(std::int64_t n) {
    n = std::clamp<std::int64_t>(n, 0, capacity);
    if (n > ref->frames.load(kRelaxed)) ref->frames.store(n, kRelease);
}

void TrackBuffer::complete(std::int64_t n) {
    n = std::clamp<std::int64_t>(n, 0, capacity);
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
