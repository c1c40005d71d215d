#include "tracks/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace padloom {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kFadeSeconds = 0.3;
constexpr float kClipDrive = 1.1f;
constexpr float kMinPeak = 0.000001f;

} // namespace

double noteFrequency(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

BandPass::BandPass(double frequency, double q) {
    const double w = kTwoPi * frequency / Synth::kSampleRate;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    b0_ = alpha / a0;
    b2_ = -alpha / a0;
    a1_ = -2 * std::cos(w) / a0;
    a2_ = (1 - alpha) / a0;
}

Synth::Synth(double seconds)
    : count(static_cast<std::int64_t>(seconds * kSampleRate)),
      dryL(static_cast<std::size_t>(count)), dryR(dryL.size()), sendL(dryL.size()),
      sendR(dryL.size()) {}

Synth::Span Synth::span(double start, double duration) const {
    const auto lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(start * kSampleRate));
    const auto hi = std::max(lo, std::min(count, lo + static_cast<std::int64_t>(duration * kSampleRate)));
    return {lo, hi};
}

float Synth::noise() {
    seed = static_cast<std::int32_t>(static_cast<std::uint32_t>(seed) * 1664525u + 1013904223u);
    return static_cast<float>(seed) * (1.0f / 2147483648.0f);
}

void Synth::snare(double at, double gain) {
    const Span s = span(at, 0.32);
    BandPass band(2400, 0.8);
    double phase = 0;
    for (std::int64_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double tone = std::sin(phase) * std::exp(-t / 0.07);
        phase += kTwoPi * (185 + 60 * std::exp(-t / 0.02)) / kSampleRate;
        const double hiss = band(noise()) * std::exp(-t / 0.09);
        const auto v = static_cast<float>((hiss * 2.4 + tone * 0.8) * gain);
        const auto j = static_cast<std::size_t>(s.lo + i);
        dryL[j] += v;
        dryR[j] += v;
    }
}

void Synth::vowel(double at, double dur, double f0, double gain) {
    const Span s = span(at, dur + 0.12);
    BandPass f1(760, 7), f2(1150, 9), f3(2600, 11);
    Phasor osc;
    for (std::int64_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double frequency = f0 * (1 + 0.06 * std::exp(-t / 0.05)) *
                                 (1 + 0.012 * std::sin(kTwoPi * 5.2 * t));
        const double source = osc.saw() + noise() * 0.06;
        osc.advance(frequency);
        const double y = f1(source) * 2.4 + f2(source) * 1.6 + f3(source) * 0.8;
        const double release = t <= dur ? 1.0 : std::exp(-(t - dur) / 0.035);
        const auto v = static_cast<float>(y * (1 - std::exp(-t / 0.012)) * release * gain);
        const auto j = static_cast<std::size_t>(s.lo + i);
        sendL[j] += v;
        sendR[j] += v;
    }
}

void Synth::echo(double delay, double feedback, double mix) {
    const auto d = static_cast<std::int64_t>(delay * kSampleRate);
    if (d < 1 || d >= count) return;
    const auto fb = static_cast<float>(feedback);
    const auto wet = static_cast<float>(mix);
    const auto n = static_cast<std::size_t>(count);
    const auto lag = static_cast<std::size_t>(d);
    std::vector<float> x(n, 0.0f), y(n, 0.0f);
    for (std::size_t k = 0; k + lag < n; ++k) {
        x[k + lag] = y[k] * fb + sendR[k];
        y[k + lag] = x[k] * fb + sendL[k];
    }
    for (std::size_t k = 0; k < n; ++k) {
        sendL[k] += x[k] * wet;
        sendR[k] += y[k] * wet;
    }
}

TrackBufferPtr Synth::finish(float peak) {
    const auto n = static_cast<std::size_t>(count);
    std::vector<float>& left = dryL; // the dry bus is reused for the result
    std::vector<float>& right = dryR;
    float loudest = kMinPeak;
    for (std::size_t i = 0; i < n; ++i) {
        left[i] = std::tanh((dryL[i] + sendL[i]) * kClipDrive);
        right[i] = std::tanh((dryR[i] + sendR[i]) * kClipDrive);
        loudest = std::max({loudest, std::fabs(left[i]), std::fabs(right[i])});
    }
    const float scale = peak / loudest;
    const auto fade = std::min(count, static_cast<std::int64_t>(kFadeSeconds * kSampleRate));
    auto buffer = std::make_shared<TrackBuffer>(count, kSampleRate);
    for (std::int64_t i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(i);
        float l = left[k] * scale;
        float r = right[k] * scale;
        if (i >= count - fade) {
            const float ramp = static_cast<float>(count - i) / static_cast<float>(fade);
            l *= ramp;
            r *= ramp;
        }
        buffer->left[i] = l;
        buffer->right[i] = r;
    }
    return buffer;
}

} // namespace padloom
