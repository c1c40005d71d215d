// curve() is always inlined into the copy that calls it, so a vector never passes through a
// call and GCC's note on the AVX calling convention does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "dsp/HermiteReader.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace padloom::hermite {
namespace {

// The copies differ only in how they gather the four neighbours of each read into vectors and
// scatter the results; the arithmetic is curve() on `Width` frames of both channels at once.
template <int Width> struct Frames;

// One frame at a time: the remainder of every read.
template <> struct Frames<1> {
    static int read(const float* trackL, const float* trackR, const double* heads,
                    const float* gains, float* lanes, int stride, int count) noexcept {
        for (int i = 0; i < count; ++i) {
            const auto n = static_cast<std::int64_t>(heads[i]);
            const auto f = static_cast<float>(heads[i] - static_cast<double>(n));
            const float* l = trackL + n;
            const float* r = trackR + n;
            lanes[stride * i] = curve(l[-1], l[0], l[1], l[2], f) * gains[i];
            lanes[stride * i + 1] = curve(r[-1], r[0], r[1], r[2], f) * gains[i];
        }
        return count;
    }
};

#if defined(__SSE2__)
// Two frames of both channels, one lane each: left i, right i, left i+1, right i+1.
template <> struct Frames<2> {
    static int read(const float* trackL, const float* trackR, const double* heads,
                    const float* gains, float* lanes, int stride, int count) noexcept {
        int i = 0;
        for (; i + 1 < count; i += 2) {
            const auto n0 = static_cast<std::int64_t>(heads[i]);
            const auto n1 = static_cast<std::int64_t>(heads[i + 1]);
            const auto f0 = static_cast<float>(heads[i] - static_cast<double>(n0));
            const auto f1 = static_cast<float>(heads[i + 1] - static_cast<double>(n1));
            __m128 ym1 = _mm_loadu_ps(trackL + n0 - 1); // y[-1], y[0], y[1], y[2]
            __m128 y0 = _mm_loadu_ps(trackR + n0 - 1);
            __m128 y1 = _mm_loadu_ps(trackL + n1 - 1);
            __m128 y2 = _mm_loadu_ps(trackR + n1 - 1);
            _MM_TRANSPOSE4_PS(ym1, y0, y1, y2);
            const __m128 v = curve(ym1, y0, y1, y2, _mm_set_ps(f1, f1, f0, f0)) *
                             _mm_set_ps(gains[i + 1], gains[i + 1], gains[i], gains[i]);
            _mm_storel_pi(reinterpret_cast<__m64*>(lanes + stride * i), v);
            _mm_storeh_pi(reinterpret_cast<__m64*>(lanes + stride * (i + 1)), v);
        }
        return i;
    }
};
#endif

#if defined(__x86_64__)
// Samples y[-1] … y[2] around frames `lo` (low half) and `hi` (high half) of one channel.
[[gnu::target("avx2")]] inline __m256 windows(const float* track, std::int32_t lo,
                                              std::int32_t hi) noexcept {
    return _mm256_set_m128(_mm_loadu_ps(track + hi - 1), _mm_loadu_ps(track + lo - 1));
}

// x0 x0 x1 x1 | x2 x2 x3 x3: one value per frame, for both channels of it.
[[gnu::target("avx2")]] inline __m256 perFrame(__m128 x) noexcept {
    return _mm256_set_m128(_mm_unpackhi_ps(x, x), _mm_unpacklo_ps(x, x));
}

// Four frames of both channels: each 128-bit half holds two frames as Frames<2> does.
template <> struct Frames<4> {
    [[gnu::target("avx2"), gnu::always_inline]] static inline void
    four(const float* trackL, const float* trackR, __m256d heads, __m128 gains, float* lanes,
         int stride) noexcept {
        // Truncation toward zero, as the integer conversion of the scalar copy.
        const __m256d whole = _mm256_round_pd(heads, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m128 fractions = _mm256_cvtpd_ps(_mm256_sub_pd(heads, whole));
        alignas(16) std::int32_t n[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(n), _mm256_cvttpd_epi32(heads));
        // 128-bit halves: frames i and i+1, frames i+2 and i+3.
        const __m256 a = windows(trackL, n[0], n[2]);
        const __m256 b = windows(trackR, n[0], n[2]);
        const __m256 c = windows(trackL, n[1], n[3]);
        const __m256 d = windows(trackR, n[1], n[3]);
        const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
        const __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
        const __m256 ym1 = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 y0 = _mm256_shuffle_ps(ab0, cd0, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 y1 = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 y2 = _mm256_shuffle_ps(ab1, cd1, _MM_SHUFFLE(3, 2, 3, 2));
        __m256 v;
        curveInto(v, ym1, y0, y1, y2, perFrame(fractions));
        v = v * perFrame(gains);
        const __m128 lo = _mm256_castps256_ps128(v), hi = _mm256_extractf128_ps(v, 1);
        _mm_storel_pi(reinterpret_cast<__m64*>(lanes), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(lanes + stride), lo);
        _mm_storel_pi(reinterpret_cast<__m64*>(lanes + 2 * stride), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(lanes + 3 * stride), hi);
    }

    [[gnu::target("avx2")]] static int read(const float* trackL, const float* trackR,
                                            const double* heads, const float* gains,
                                            float* lanes, int stride, int count) noexcept {
        int i = 0;
        for (; i + 4 <= count; i += 4)
            four(trackL, trackR, _mm256_loadu_pd(heads + i), _mm_loadu_ps(gains + i),
                 lanes + stride * i, stride);
        return i;
    }
};
#endif

} // namespace

void readAt(const float* trackL, const float* trackR, const double* heads, const float* gains,
            float* lanes, int stride, int count, bool wide) noexcept {
    int done = 0;
    const auto rest = [&]<int Width>() {
        done += Frames<Width>::read(trackL, trackR, heads + done, gains + done,
                                    lanes + stride * done, stride, count - done);
    };
#if defined(__x86_64__)
    if (wide) rest.template operator()<4>();
#else
    (void)wide;
#endif
#if defined(__SSE2__)
    rest.template operator()<2>();
#endif
    rest.template operator()<1>();
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] double readAlongWide(const float* trackL, const float* trackR,
                                             double start, double step, float gain,
                                             float* lanes, int stride, int count) noexcept {
    double p = start;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const double h0 = p + step, h1 = h0 + step, h2 = h1 + step, h3 = h2 + step;
        p = h3;
        Frames<4>::four(trackL, trackR, _mm256_set_pd(h3, h2, h1, h0), _mm_set1_ps(gain),
                        lanes + stride * i, stride);
    }
    double heads[4];
    float gains[4];
    const int rest = count - i;
    for (int k = 0; k < rest; ++k) {
        p += step;
        heads[k] = p;
        gains[k] = gain;
    }
    Frames<1>::read(trackL, trackR, heads, gains, lanes + stride * i, stride, rest);
    return p;
}
#else
double readAlongWide(const float*, const float*, double start, double, float, float*, int,
                     int) noexcept {
    return start;
}
#endif

} // namespace padloom::hermite
