#pragma once

namespace padloom {

/// The mixer's one interpolating reader: four-point, third-order Hermite (Catmull–Rom) reads
/// of both channels of a track at fractional heads, each frame scaled by its gain. One kernel,
/// templated on vector width, serves every copy (scalar, SSE2 two frames at a time, AVX2 four
/// at a time); all do the same single-precision operations in the same order, so every copy
/// gives the same samples, bit for bit. audio thread only
namespace hermite {

/// The wide copies index frames with 32-bit integers: heads must stay below this.
inline constexpr double kWideHeadLimit = 2147483647.0;

/// Reads frames at `heads` (each ≥ 0 and ≤ the track's last frame but one guard frame on
/// either side must exist), scaled by `gains`, into `lanes`: left and right of frame i at
/// lanes[stride·i] and lanes[stride·i + 1]. `wide` runs the AVX2 copy (the caller checks
/// wideKernels and kWideHeadLimit). audio thread only
void readAt(const float* trackL, const float* trackR, const double* heads, const float* gains,
            float* lanes, int stride, int count, bool wide) noexcept;

/// Reads `count` frames along a steady head: frame k at `start` plus k + 1 additions of `step`
/// (the additions the play head would make), all at `gain`; returns the last head. The caller
/// has checked that every head lies on the track. AVX2 only: the head's serial chain overlaps
/// the reading instead of running in a loop of its own. audio thread only
double readAlongWide(const float* trackL, const float* trackR, double start, double step,
                     float gain, float* lanes, int stride, int count) noexcept;

/// The Hermite kernel itself on one value or one vector of values: the curve through y0 and y1
/// at fraction f, with ym1 and y2 the neighbours outside them.
/// The vectors pass by reference and the result comes back through `out`: a 256-bit vector
/// passed or returned by value between a function built for AVX and one that is not changes
/// the calling convention, which clang refuses even where the call is inlined.
template <typename V>
[[gnu::always_inline]] inline void curveInto(V& out, const V& ym1, const V& y0, const V& y1, const V& y2,
                                             const V& f) noexcept {
    const V c = (y1 - ym1) * 0.5f;
    const V w = y0 - y1;
    const V a = (y2 - y0) * 0.5f + w + (c + w);
    const V b = c + w + a;
    out = ((a * f - b) * f + c) * f + y0;
}

/// The same, returning the value, for one sample or a 128-bit vector.
template <typename V>
[[gnu::always_inline]] inline V curve(const V& ym1, const V& y0, const V& y1, const V& y2, const V& f) noexcept {
    V out;
    curveInto(out, ym1, y0, y1, y2, f);
    return out;
}

} // namespace hermite
} // namespace padloom
