#pragma once

#include <array>
#include <cmath>

namespace padloom {

/// One second-order IIR section (RBJ cookbook shapes) with separate left and right
/// histories, in transposed direct form II. Coefficients are stored divided by a0; the
/// arithmetic and the state are double precision, the samples single precision.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0;
    double a1 = 0, a2 = 0;
    double z1L = 0, z2L = 0;
    double z1R = 0, z2R = 0;

    /// Low shelf with slope 1; the state is kept.
    void setLowShelf(double fc, double sr, double dB) noexcept;
    /// High shelf with slope 1; the state is kept.
    void setHighShelf(double fc, double sr, double dB) noexcept;
    /// Peaking section with the given quality.
    void setPeaking(double fc, double sr, double dB, double q) noexcept;
    /// Second-order low-pass with the given quality.
    void setLowPass(double fc, double sr, double q) noexcept;
    /// Second-order high-pass with the given quality.
    void setHighPass(double fc, double sr, double q) noexcept;

    /// Filters `n` samples of the left channel in place. audio thread only
    void processLeft(float* x, int n) noexcept { process(x, n, z1L, z2L); }
    /// Filters `n` samples of the right channel in place. audio thread only
    void processRight(float* x, int n) noexcept { process(x, n, z1R, z2R); }
    /// Clears both histories.
    void reset() noexcept { z1L = z2L = z1R = z2R = 0; }

    /// After each block a history value below this is set to exactly 0, so a decaying tail
    /// never lingers as denormals (tens of cycles per operation on x86).
    static constexpr double kDenormalFloor = 1e-20;
    /// Applies the denormal floor to both histories and clears a history that is not finite.
    void flushTinyState() noexcept;
    /// A history value as the next block starts from it: 0 below the denormal floor, and 0
    /// when it is not finite (a NaN or infinity would otherwise repeat in every later sample,
    /// so the section starts afresh instead); any other value unchanged.
    static double settled(double z) noexcept {
        return std::abs(z) < kDenormalFloor || !std::isfinite(z) ? 0.0 : z;
    }

private:
    void process(float* x, int n, double& z1, double& z2) const noexcept;
};

/// Sections per voice that processVoicePair runs at most.
inline constexpr int kMaxChain = 4;
/// One stereo voice's sections in processing order; a null entry passes the signal through.
using SectionChain = std::array<Biquad*, kMaxChain>;

/// Runs two stereo voices through their chains over `n` interleaved frames in place (per
/// frame: voice a left, a right, voice b left, b right), then applies each
/// used section's denormal floor. The result is bit for bit that of running each section over
/// each channel's block in turn, rounding to single precision between sections. The four
/// channels' recursions are independent, so running them side by side hides their latency.
/// `wide` picks the AVX2 copy (see wideKernels). audio thread only
void processVoicePair(const SectionChain& a, const SectionChain& b, float* frames, int n,
                      bool wide) noexcept;

} // namespace padloom
