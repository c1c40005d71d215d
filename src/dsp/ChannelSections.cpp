/*
 * Eases one deck's EQ and filter knobs toward their targets and rebuilds a section's coefficients
 * only when its smoothed knob has moved past kRecomputeStep since the last build. Each update
 * first smooths the four knobs, then compares them with the cached lowC, midC, highC and filterC.
 * forgetSections sets those caches to sentinels so the next update rebuilds every section.
 */
#include "dsp/ChannelSections.h"

#include <algorithm>
#include <cmath>

namespace padloom {
namespace {

constexpr double kKnobSmoothS = 0.012;
constexpr float kKnobSnap = 5e-4f;
constexpr float kRecomputeStep = 0.001f;
constexpr double kBoostDb = 6.0;
constexpr double kLowCutDb = 40.0, kMidCutDb = 26.0, kHighCutDb = 40.0;
constexpr double kLowShelfHz = 200.0, kMidPeakHz = 1000.0, kHighShelfHz = 3500.0;
constexpr double kMidQ = 0.7;
constexpr float kFilterDeadZone = 0.02f;
constexpr double kFilterQ = 1.1;
constexpr double kLowPassTopHz = 18000.0, kLowPassSweep = 0.005; // 18 kHz down to 90 Hz
constexpr double kHighPassBottomHz = 25.0, kHighPassSweep = 280.0; // 25 Hz up to 7 kHz
constexpr double kMaxCutoffOfRate = 0.45;

} // namespace

float ChannelSections::knobStep(int count, double sampleRate) noexcept {
    // Exponential approach with a 12 ms time constant: at 48 kHz, 576 frames give 1 − e⁻¹ ≈ 0.63.
    return static_cast<float>(1.0 - std::exp(-count / (kKnobSmoothS * sampleRate)));
}

double ChannelSections::eqGainDb(double u, double cutDb) noexcept {
    if (u >= 1.0) return kBoostDb;
    // For example, u = 0.75 gives 2·6·0.25 = +3 dB.
    if (u >= 0.5) return 2.0 * kBoostDb * (u - 0.5);
    // For example, u = 0.25 gives −cutDb·0.5^1.5 ≈ −0.354·cutDb, which is −14.1 dB for the 40 dB
    // low cut.
    if (u >= 0.0) return -cutDb * std::pow(1.0 - 2.0 * u, 1.5);
    return -cutDb;
}

void ChannelSections::reset() noexcept {
    low.reset();
    mid.reset();
    high.reset();
    filt.reset();
}

void ChannelSections::forgetSections() noexcept {
    lowC = midC = highC = kUnset;
    filterC = kFilterOff;
    low = mid = high = filt = Biquad{};
}

void ChannelSections::update(float lowKnob, float midKnob, float highKnob, float filterKnob,
                             float smoothing, double sr) noexcept {
    const float k = smoothing;
    const auto smooth = [k](float& value, float target) {
        value += (target - value) * k;
        // Snaps onto the target so the value settles exactly rather than creeping toward it
        // forever.
        if (std::abs(target - value) < kKnobSnap) value = target;
    };
    smooth(lowS, lowKnob);
    smooth(midS, midKnob);
    smooth(highS, highKnob);
    smooth(filterS, filterKnob);

    if (std::abs(lowS - lowC) > kRecomputeStep) {
        lowC = lowS;
        low.setLowShelf(kLowShelfHz, sr, eqGainDb(lowS, kLowCutDb));
    }
    if (std::abs(midS - midC) > kRecomputeStep) {
        midC = midS;
        mid.setPeaking(kMidPeakHz, sr, eqGainDb(midS, kMidCutDb), kMidQ);
    }
    if (std::abs(highS - highC) > kRecomputeStep) {
        highC = highS;
        high.setHighShelf(kHighShelfHz, sr, eqGainDb(highS, kHighCutDb));
    }

    const float u = filterS;
    if (std::abs(u) < kFilterDeadZone) {
        if (filterOn) {
            filterOn = false;
            // Leaving the dead zone clears the histories, so re-entering it starts from silence.
            filt.reset();
            filterC = kFilterOff;
        }
        return;
    }
    if (!filterOn || std::abs(u - filterC) > kRecomputeStep) {
        filterOn = true;
        filterC = u;
        // Rescales |u| from the dead zone's edge (0.02) up to 1 onto 0 … 1.
        const double amount = (std::abs(u) - kFilterDeadZone) / (1.0 - kFilterDeadZone);
        const double ceiling = kMaxCutoffOfRate * sr;
        if (u < 0) {
            // Cutoff is clamped to 0.45·sr, for example 21.6 kHz at 48 kHz.
            filt.setLowPass(std::min(kLowPassTopHz * std::pow(kLowPassSweep, amount), ceiling), sr,
                            kFilterQ);
        } else {
            filt.setHighPass(std::min(kHighPassBottomHz * std::pow(kHighPassSweep, amount), ceiling),
                             sr, kFilterQ);
        }
    }
}

} // namespace padloom
