#include "audio/TrackBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace padloom {
namespace {

float* allocateChannel(std::int64_t capacity) {
    if (capacity < 0) throw std::bad_alloc();
    const auto count = static_cast<std::size_t>(capacity) + 2 * TrackBuffer::kGuardFrames;
    auto* p = static_cast<float*>(std::calloc(count, sizeof(float)));
    if (!p) throw std::bad_alloc();
    return p;
}

} // namespace

TrackBuffer::TrackBuffer(std::int64_t capacity_, double sampleRate_)
    : baseL(allocateChannel(capacity_)), baseR([&] {
          try {
              return allocateChannel(capacity_);
          } catch (...) {
              std::free(baseL);
              throw;
          }
      }()),
      left(baseL + kGuardFrames), right(baseR + kGuardFrames), capacity(capacity_),
      sampleRate(sampleRate_), ref(new TrackRef{left, right, capacity_, sampleRate_}),
      frames_(capacity_) {}

TrackBuffer::~TrackBuffer() {
    delete ref;
    std::free(baseL);
    std::free(baseR);
}

void TrackBuffer::setFrames(std::int64_t n) {
    frames_ = std::clamp<std::int64_t>(n, 0, capacity);
    ref->frames = frames_;
}

} // namespace padloom
