#include "core/Teach.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numbers>

namespace padloom {
namespace {

constexpr double kPi = std::numbers::pi;
// A knob's full range is three quarters of a turn at gain 1, so gain = (3π/2) / span makes
// the measured span sweep the whole knob.
constexpr double kKnobRange = 3 * kPi / 2;

// Smallest spans an attempt needs before it locks in.
constexpr double kMinTwistSpan = kPi / 6; // radians
constexpr double kMinDialSpan = kPi / 3;  // radians
constexpr double kMinSlideSpan = 0.04;    // units

// What a step may set, whatever the hand did (kept with the feel, whose loading checks them).
constexpr double kMinTwistGain = Feel::kMinTwistGain, kMaxTwistGain = Feel::kMaxTwistGain;
constexpr double kMinDialGain = Feel::kMinDialGain, kMaxDialGain = Feel::kMaxDialGain;
constexpr double kMinFaderTravel = Feel::kMinFaderTravel, kMaxFaderTravel = Feel::kMaxFaderTravel;
constexpr double kMinCrossTravel = Feel::kMinCrossTravel, kMaxCrossTravel = Feel::kMaxCrossTravel;
constexpr double kMinLandingSlop = Feel::kMinLandingSlop, kMaxLandingSlop = Feel::kMaxLandingSlop;
constexpr double kSlopPerDrift = 1.5; // margin over the largest drift seen at rest

constexpr double kRestTime = 2; // seconds a resting finger is timed for

// Spans at which the progress pips are full.
constexpr double kFullTwistProgress = 3 * kPi / 4;
constexpr double kFullDialProgress = 3 * kPi;
constexpr double kFullSlideProgress = 0.35;

// Seconds between the Unix epoch and 2001-01-01 00:00 UTC.
constexpr double kEpoch2001 = 978307200;

double secondsSince2001() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - kEpoch2001;
}

double degrees(double radians) {
    return radians * 180 / kPi;
}

template <typename... Args> std::string format(const char* pattern, Args... args) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

} // namespace

Teach::Teach(const Feel& feel) : result_(feel), before_(feel) {}

std::optional<ControlID> Teach::target(Step step) {
    switch (step) {
    case Step::twist:
        return ControlID::filter(0);
    case Step::dial:
        return ControlID::eqHigh(0);
    case Step::fader:
        return ControlID::fader(0);
    case Step::cross:
        return ControlID::crossfader();
    case Step::rest:
    case Step::done:
        break;
    }
    return std::nullopt;
}

void Teach::accumulate(double x) {
    cum_ += x;
    lo_ = std::min(lo_, cum_);
    hi_ = std::max(hi_, cum_);
}

void Teach::startAttempt() {
    cum_ = lo_ = hi_ = 0;
}

void Teach::clearRest() {
    restHeld_ = restDriftNow_ = restDriftMax_ = 0;
    restSince_.reset();
}

void Teach::began(std::optional<ControlID> control) {
    const auto wanted = target(step_);
    if (!wanted || !control || !(*control == *wanted)) return;
    // Every landing on the target, the second finger of a grip included, starts afresh.
    startAttempt();
    note_.clear();
    touched_ = true;
}

void Teach::twist(double angle, ControlID knob) {
    if (step_ == Step::twist && knob == *target(Step::twist)) accumulate(angle);
}

void Teach::dial(double angle, ControlID knob) {
    if (step_ == Step::dial && knob == *target(Step::dial)) accumulate(angle);
}

void Teach::slide(ControlID control, double along) {
    if ((step_ == Step::fader || step_ == Step::cross) && control == *target(step_)) {
        accumulate(along);
    }
}

void Teach::ended(std::optional<ControlID> control) {
    if (step_ == Step::rest) {
        if (restSince_ && restHeld_ < kRestTime) note_ = "Keep it down a little longer.";
        restHeld_ = 0;
        restDriftMax_ = 0;
        return;
    }
    const auto wanted = target(step_);
    if (!wanted || !control || !(*control == *wanted)) return;

    // A rejected attempt keeps its measurements (and the drawing of them) until the next
    // landing on the target.
    const double s = span();
    switch (step_) {
    case Step::twist:
        if (s <= kMinTwistSpan) {
            note_ = "Turn a bit further, then lift.";
            return;
        }
        result_.twistGain = std::clamp(kKnobRange / s, kMinTwistGain, kMaxTwistGain);
        break;
    case Step::dial:
        if (s <= kMinDialSpan) {
            note_ = "Keep circling a little longer, then lift.";
            return;
        }
        result_.dialGain = std::clamp(kKnobRange / s, kMinDialGain, kMaxDialGain);
        break;
    case Step::fader:
        if (s <= kMinSlideSpan) {
            note_ = "Push further, then lift.";
            return;
        }
        result_.faderTravel = std::clamp(s, kMinFaderTravel, kMaxFaderTravel);
        break;
    case Step::cross:
        if (s <= kMinSlideSpan) {
            note_ = "Slide further, then lift.";
            return;
        }
        result_.crossTravel = std::clamp(s, kMinCrossTravel, kMaxCrossTravel);
        break;
    case Step::rest:
    case Step::done:
        return;
    }
    lockIn();
}

void Teach::touching(bool isTouching, double now) {
    if (step_ != Step::rest) return;
    if (isTouching) {
        if (!restSince_) {
            restSince_ = now;
            restDriftMax_ = 0;
        }
    } else {
        restSince_.reset();
        restHeld_ = 0;
    }
}

void Teach::rest(double drift, double held) {
    if (step_ != Step::rest) return;
    touched_ = true;
    restHeld_ = held;
    restDriftNow_ = drift;
    restDriftMax_ = std::max(restDriftMax_, drift);
    if (held >= kRestTime) {
        result_.landingSlop =
            std::clamp(kSlopPerDrift * restDriftMax_, kMinLandingSlop, kMaxLandingSlop);
        lockIn();
    }
}

void Teach::clearRestTimer() {
    restSince_.reset();
    restHeld_ = 0;
}

void Teach::lockIn() {
    completed_[step_] = wallClock ? wallClock() : secondsSince2001();
    note_.clear();
    touched_ = false;
    startAttempt();
    clearRest();
    if (step_ != Step::done) step_ = static_cast<Step>(static_cast<int>(step_) + 1);
    if (onLockIn) onLockIn();
}

void Teach::redo() {
    step_ = Step::twist;
    result_ = before_;
    completed_.clear();
    note_.clear();
    touched_ = false;
    startAttempt();
    clearRest();
}

std::string Teach::reading() const {
    switch (step_) {
    case Step::twist:
        return format("%.0f°", degrees(span()));
    case Step::dial:
        return format("%.2f turns", span() / (2 * kPi));
    case Step::fader:
    case Step::cross:
        return format("%.0f%%", span() * 100);
    case Step::rest:
        return format("%.1f s", std::min(restHeld_, kRestTime));
    case Step::done:
        break;
    }
    return {};
}

double Teach::progress() const {
    double x = 1;
    switch (step_) {
    case Step::twist:
        x = span() / kFullTwistProgress;
        break;
    case Step::dial:
        x = span() / kFullDialProgress;
        break;
    case Step::fader:
    case Step::cross:
        x = span() / kFullSlideProgress;
        break;
    case Step::rest:
        x = restHeld_ / kRestTime;
        break;
    case Step::done:
        break;
    }
    return std::min(1.0, x);
}

std::optional<std::string> Teach::measured(Step step) const {
    if (!completed_.contains(step)) return std::nullopt;
    switch (step) {
    case Step::twist:
        return format("%.0f° of hand = full knob", degrees(kKnobRange / result_.twistGain));
    case Step::dial:
        return format("%.1f circles = full knob", kKnobRange / result_.dialGain / (2 * kPi));
    case Step::fader:
        return format("%.0f%% of the pad = full fader", result_.faderTravel.value_or(0) * 100);
    case Step::cross:
        return format("%.0f%% of the pad = full crossfader", result_.crossTravel.value_or(0) * 100);
    case Step::rest:
        return format("%.1f%% drift ignored", result_.landingSlop * 100);
    case Step::done:
        break;
    }
    return std::nullopt;
}

} // namespace padloom
