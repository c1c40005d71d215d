#include "audio/Biquad.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace padloom {
namespace {

struct Terms {
    double A, c, s;
};

Terms terms(double fc, double sr, double dB) {
    const double w0 = 2.0 * std::numbers::pi * fc / sr;
    return {std::pow(10.0, dB / 40.0), std::cos(w0), std::sin(w0)};
}

} // namespace

void Biquad::setLowShelf(double fc, double sr, double dB) noexcept {
    const auto [A, c, s] = terms(fc, sr, dB);
    const double alpha = s / std::numbers::sqrt2;
    const double k = 2.0 * std::sqrt(A) * alpha;
    const double a0 = (A + 1) + (A - 1) * c + k;
    b0 = A * ((A + 1) - (A - 1) * c + k) / a0;
    b1 = 2 * A * ((A - 1) - (A + 1) * c) / a0;
    b2 = A * ((A + 1) - (A - 1) * c - k) / a0;
    a1 = -2 * ((A - 1) + (A + 1) * c) / a0;
    a2 = ((A + 1) + (A - 1) * c - k) / a0;
}

void Biquad::setHighShelf(double fc, double sr, double dB) noexcept {
    const auto [A, c, s] = terms(fc, sr, dB);
    const double alpha = s / std::numbers::sqrt2;
    const double k = 2.0 * std::sqrt(A) * alpha;
    const double a0 = (A + 1) - (A - 1) * c + k;
    b0 = A * ((A + 1) + (A - 1) * c + k) / a0;
    b1 = -2 * A * ((A - 1) + (A + 1) * c) / a0;
    b2 = A * ((A + 1) + (A - 1) * c - k) / a0;
    a1 = 2 * ((A - 1) - (A + 1) * c) / a0;
    a2 = ((A + 1) - (A - 1) * c - k) / a0;
}

void Biquad::setPeaking(double fc, double sr, double dB, double q) noexcept {
    const auto [A, c, s] = terms(fc, sr, dB);
    const double alpha = s / (2.0 * q);
    const double a0 = 1 + alpha / A;
    b0 = (1 + alpha * A) / a0;
    b1 = -2 * c / a0;
    b2 = (1 - alpha * A) / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha / A) / a0;
}

void Biquad::setLowPass(double fc, double sr, double q) noexcept {
    const auto [A, c, s] = terms(fc, sr, 0.0);
    (void)A;
    const double alpha = s / (2.0 * q);
    const double a0 = 1 + alpha;
    b0 = (1 - c) / 2 / a0;
    b1 = (1 - c) / a0;
    b2 = (1 - c) / 2 / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

void Biquad::setHighPass(double fc, double sr, double q) noexcept {
    const auto [A, c, s] = terms(fc, sr, 0.0);
    (void)A;
    const double alpha = s / (2.0 * q);
    const double a0 = 1 + alpha;
    b0 = (1 + c) / 2 / a0;
    b1 = -(1 + c) / a0;
    b2 = (1 + c) / 2 / a0;
    a1 = -2 * c / a0;
    a2 = (1 - alpha) / a0;
}

void Biquad::process(float* x, int n, double& z1, double& z2) const noexcept {
    double s1 = z1, s2 = z2;
    for (int i = 0; i < n; ++i) {
        const double in = x[i];
        const double y = b0 * in + s1;
        s1 = b1 * in - a1 * y + s2;
        s2 = b2 * in - a2 * y;
        x[i] = static_cast<float>(y);
    }
    z1 = std::abs(s1) < kDenormalFloor ? 0.0 : s1;
    z2 = std::abs(s2) < kDenormalFloor ? 0.0 : s2;
}

void Biquad::flushTinyState() noexcept {
    for (double* z : {&z1L, &z2L, &z1R, &z2R})
        if (std::abs(*z) < kDenormalFloor) *z = 0.0;
}

} // namespace padloom
