#pragma once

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

private:
    void process(float* x, int n, double& z1, double& z2) const noexcept;
};

} // namespace padloom
