#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    /// Applies the denormal floor to both histories.
    void flushTinyState() noexcept;

private:
    void process(float* x, int n, double& z1, double& z2) const noexcept;
};

/// Runs `K` sections one after another over both channels in a single pass. The result is
/// the same as running each section over the left and then the right block (each stage is
/// rounded to single precision as a separate pass would store it), but the 2·K independent
/// recursions interleave, so the processor is not left waiting on one recursion's latency;
/// on x86 the left and right recursions share one two-lane register. audio thread only
template <int K>
void processCascade(Biquad* const (&sections)[K], float* left, float* right, int n) noexcept {
#if defined(__SSE2__)
    // Lane 0 is left, lane 1 right. Coefficients stay in memory (folded into the multiplies);
    // the histories stay in registers.
    alignas(16) double coef[K][5][2];
    __m128d z1[K], z2[K];
    for (int k = 0; k < K; ++k) {
        const Biquad& s = *sections[k];
        const double c[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
        for (int j = 0; j < 5; ++j) coef[k][j][0] = coef[k][j][1] = c[j];
        z1[k] = _mm_set_pd(s.z1R, s.z1L);
        z2[k] = _mm_set_pd(s.z2R, s.z2L);
    }
    for (int i = 0; i < n; ++i) {
        __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)));
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_load_pd(coef[k][0]), x), z1[k]);
            z1[k] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(_mm_load_pd(coef[k][1]), x),
                                          _mm_mul_pd(_mm_load_pd(coef[k][3]), y)),
                               z2[k]);
            z2[k] = _mm_sub_pd(_mm_mul_pd(_mm_load_pd(coef[k][2]), x),
                               _mm_mul_pd(_mm_load_pd(coef[k][4]), y));
            // Each stage's output is stored in single precision, as a separate pass would.
            x = _mm_cvtps_pd(_mm_cvtpd_ps(y));
        }
        const __m128 out = _mm_cvtpd_ps(x);
        _mm_store_ss(left + i, out);
        _mm_store_ss(right + i, _mm_shuffle_ps(out, out, 1));
    }
    for (int k = 0; k < K; ++k) {
        Biquad& s = *sections[k];
        _mm_storel_pd(&s.z1L, z1[k]);
        _mm_storeh_pd(&s.z1R, z1[k]);
        _mm_storel_pd(&s.z2L, z2[k]);
        _mm_storeh_pd(&s.z2R, z2[k]);
        s.flushTinyState();
    }
#else
    for (int k = 0; k < K; ++k) {
        sections[k]->processLeft(left, n);
        sections[k]->processRight(right, n);
    }
#endif
}

} // namespace padloom
