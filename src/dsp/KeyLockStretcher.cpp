#include "dsp/KeyLockStretcher.h"

#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

// WSOLA in sequences of 30 ms that overlap by 8 ms, each placed within an 8 ms search window.
// The library's automatic choice (up to 90 ms sequences, 25 ms search) measured the same pitch
// and slightly more noise, but moved clicks by up to 6.5 ms against their place in time; these
// keep them within 3 ms and the stretcher's delay near 40 ms. The quick search (a coarse pass,
// then a fine one around its best) measured the same pitch, noise and click timing on the
// test tones at twice the speed.
constexpr int kSequenceMs = 30;
constexpr int kSeekWindowMs = 8;
constexpr int kOverlapMs = 8;
// Seconds of audio the construction runs through at each end of the speed range, long enough
// for every internal buffer to reach the size it keeps.
constexpr double kWarmUpS = 0.5;

} // namespace

KeyLockStretcher::KeyLockStretcher(double sampleRate)
    : touch_(std::make_unique<soundtouch::SoundTouch>()),
      feed_(std::make_unique<float[]>(2 * kFeedFrames)),
      out_(std::make_unique<float[]>(2 * kMaxTake)) {
    touch_->setChannels(2);
    touch_->setSampleRate(static_cast<unsigned>(std::lround(sampleRate)));
    touch_->setSetting(SETTING_USE_QUICKSEEK, 1);
    touch_->setSetting(SETTING_SEQUENCE_MS, kSequenceMs);
    touch_->setSetting(SETTING_SEEKWINDOW_MS, kSeekWindowMs);
    touch_->setSetting(SETTING_OVERLAP_MS, kOverlapMs);
    // The library's buffers grow on demand and never shrink: run it through the largest input
    // (fastest speed) and the largest output (slowest) per feed now, so the audio thread never
    // meets a growth.
    const int warmUp = static_cast<int>(kWarmUpS * sampleRate);
    std::fill_n(feed_.get(), 2 * kFeedFrames, 0.0f);
    for (double speed : {kMaxSpeed, kMinSpeed}) {
        restart(speed);
        for (int taken = 0; taken < warmUp; taken += kMaxTake) {
            while (!ready(kMaxTake)) feed(kFeedFrames);
            take(out_.get(), 2, kMaxTake);
        }
    }
    restart(1.0);
}

KeyLockStretcher::~KeyLockStretcher() = default;

void KeyLockStretcher::restart(double speed) noexcept {
    touch_->clear();
    setSpeed(speed);
}

void KeyLockStretcher::setSpeed(double speed) noexcept {
    touch_->setTempo(std::clamp(speed, kMinSpeed, kMaxSpeed));
}

bool KeyLockStretcher::ready(int count) const noexcept {
    return touch_->numSamples() >= static_cast<unsigned>(count);
}

void KeyLockStretcher::feed(int frames) noexcept {
    touch_->putSamples(feed_.get(), static_cast<unsigned>(frames));
}

void KeyLockStretcher::take(float* lanes, int stride, int count) noexcept {
    const int got = static_cast<int>(touch_->receiveSamples(out_.get(), static_cast<unsigned>(count)));
    for (int i = 0; i < count; ++i) {
        lanes[stride * i] = i < got ? out_[2 * i] : 0.0f;
        lanes[stride * i + 1] = i < got ? out_[2 * i + 1] : 0.0f;
    }
}

} // namespace padloom
