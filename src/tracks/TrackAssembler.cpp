#include "tracks/TrackAssembler.h"

#include "tracks/TrackLoadError.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace padloom {
namespace {

void copyFrames(float* dst, const float* src, std::int64_t n) {
    std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(float));
}

// Copies decoded samples, turning infinities and NaNs into silence: whatever the codec, one
// such sample would poison every filter it passes through. The test is on the exponent bits
// so that the loop vectorises.
void copyFinite(float* dst, const float* src, std::int64_t n) {
    constexpr std::uint32_t kExponent = 0x7f800000u;
    for (std::int64_t i = 0; i < n; ++i) {
        const float v = src[i];
        dst[i] = (std::bit_cast<std::uint32_t>(v) & kExponent) == kExponent ? 0.0f : v;
    }
}

} // namespace

TrackAssembler::TrackAssembler(double sampleRate, std::int64_t reserveFrames)
    : sampleRate_(sampleRate),
      main_(std::make_shared<TrackBuffer>(std::max<std::int64_t>(0, reserveFrames), sampleRate)) {}

void TrackAssembler::append(const float* left, const float* right, std::int64_t n) {
    const std::int64_t direct = std::min(n, main_->capacity - used_);
    if (direct > 0) {
        copyFinite(main_->left + used_, left, direct);
        copyFinite(main_->right + used_, right, direct);
        used_ += direct;
        left += direct;
        right += direct;
        n -= direct;
    }
    while (n > 0) {
        if (overflow_.empty() || overflow_.back().used == kBlockFrames) {
            // Left uninitialised: every sample is written before it is read.
            overflow_.push_back({std::unique_ptr<float[]>(new float[kBlockFrames]),
                                 std::unique_ptr<float[]>(new float[kBlockFrames]), 0});
        }
        Block& block = overflow_.back();
        const std::int64_t take = std::min(n, kBlockFrames - block.used);
        copyFinite(block.left.get() + block.used, left, take);
        copyFinite(block.right.get() + block.used, right, take);
        block.used += take;
        overflowFrames_ += take;
        left += take;
        right += take;
        n -= take;
    }
}

TrackBufferPtr TrackAssembler::finish() {
    const std::int64_t total = frames();
    if (total == 0) throw TrackLoadError(TrackLoadError::Kind::empty);
    TrackBufferPtr result;
    if (overflow_.empty()) {
        result = std::move(main_);
    } else {
        // The reserve was short: one move into a buffer of the exact size. Each source is
        // released as soon as it has been copied, to keep the peak near twice the track.
        result = std::make_shared<TrackBuffer>(total, sampleRate_);
        copyFrames(result->left, main_->left, used_);
        copyFrames(result->right, main_->right, used_);
        std::int64_t at = used_;
        main_.reset();
        for (Block& block : overflow_) {
            copyFrames(result->left + at, block.left.get(), block.used);
            copyFrames(result->right + at, block.right.get(), block.used);
            at += block.used;
            block = {};
        }
        overflow_.clear();
    }
    result->setFrames(total);
    used_ = overflowFrames_ = 0;
    return result;
}

} // namespace padloom
