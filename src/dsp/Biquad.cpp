#include "dsp/Biquad.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// Four channels side by side: voice a left, a right, voice b left, b right. The compiler maps
// a value onto one AVX register or two SSE2 registers; each lane performs exactly the
// operations of Biquad::process, in the same order.
using Lanes = double __attribute__((vector_size(32)));
using LaneBits = std::int64_t __attribute__((vector_size(32)));
using LaneSamples = float __attribute__((vector_size(16)));

struct LaneSection {
    Lanes b0, b1, b2, a1, a2;
    Lanes z1, z2;
    LaneBits used; // all ones in the lanes of a voice that has this section
};

// One step of the pipelined loop below: stage k filters frame i − k, taking its input from
// x[k] and leaving its output in x[k + 1]. Going from the last stage to the first, each stage
// reads its input before the stage ahead of it overwrites it. With `Checked`, stages whose
// frame lies outside the block sit the step out (the pipeline filling and draining). With
// `Partial`, lanes whose voice lacks a section take that stage's input unchanged.
template <int K, bool Partial, bool Checked>
[[gnu::always_inline]] inline void pipelineStep(const LaneSection* s, Lanes* x, Lanes* z1,
                                                Lanes* z2, int i, int n) noexcept {
#pragma GCC unroll 4
    for (int k = K - 1; k >= 0; --k) {
        if (Checked && (i - k < 0 || i - k >= n)) continue;
        const Lanes in = x[k];
        const Lanes y = s[k].b0 * in + z1[k];
        z1[k] = s[k].b1 * in - s[k].a1 * y + z2[k];
        z2[k] = s[k].b2 * in - s[k].a2 * y;
        // Each stage's output is stored in single precision, as a separate pass would. (The
        // lane-by-lane widening becomes one instruction on AVX, __builtin_convertvector
        // two with GCC 12.)
        const LaneSamples rounded = __builtin_convertvector(y, LaneSamples);
        const Lanes out = {rounded[0], rounded[1], rounded[2], rounded[3]};
        if constexpr (Partial) {
            x[k + 1] = reinterpret_cast<Lanes>((reinterpret_cast<LaneBits>(out) & s[k].used) |
                                               (reinterpret_cast<LaneBits>(in) & ~s[k].used));
        } else {
            x[k + 1] = out;
        }
    }
}

// Runs K stages over the block with the histories in registers. The stages are skewed by one
// frame each, so the work of one loop step is independent across stages and only the
// recursions themselves chain from step to step; run frame by frame, the processor would
// need to keep several frames' whole chains in flight to overlap them.
template <int K, bool Partial>
[[gnu::always_inline]] inline void runLanes(LaneSection* s, float* frames, int n) noexcept {
    Lanes x[K + 1] = {}, z1[K], z2[K];
    for (int k = 0; k < K; ++k) {
        z1[k] = s[k].z1;
        z2[k] = s[k].z2;
    }
    const auto load = [frames, n, &x](int i) {
        if (i >= n) return;
        LaneSamples in;
        std::memcpy(&in, frames + 4 * i, sizeof in);
        x[0] = Lanes{in[0], in[1], in[2], in[3]};
    };
    const auto store = [frames, &x](int i) {
        if (i < 0) return;
        const LaneSamples out = __builtin_convertvector(x[K], LaneSamples);
        std::memcpy(frames + 4 * i, &out, sizeof out);
    };
    const int full = std::min(n, K - 1);
    int i = 0;
    for (; i < full; ++i) {
        load(i);
        pipelineStep<K, Partial, true>(s, x, z1, z2, i, n);
        store(i - (K - 1));
    }
    for (; i < n; ++i) {
        load(i);
        pipelineStep<K, Partial, false>(s, x, z1, z2, i, n);
        store(i - (K - 1));
    }
    for (; i < n + K - 1; ++i) {
        pipelineStep<K, Partial, true>(s, x, z1, z2, i, n);
        store(i - (K - 1));
    }
    for (int k = 0; k < K; ++k) {
        s[k].z1 = z1[k];
        s[k].z2 = z2[k];
    }
}

template <bool Partial>
[[gnu::always_inline]] inline void runChains(LaneSection* s, int stages, float* frames,
                                             int n) noexcept {
    switch (stages) {
    case 1: runLanes<1, Partial>(s, frames, n); break;
    case 2: runLanes<2, Partial>(s, frames, n); break;
    case 3: runLanes<3, Partial>(s, frames, n); break;
    case 4: runLanes<4, Partial>(s, frames, n); break;
    default: break;
    }
}

// Loads the first `stages` sections of both chains into lanes, runs them over the block and
// stores the histories back. Unused lanes get zero coefficients and histories, so they compute
// nothing but zeros from finite input; their results are discarded anyway.
[[gnu::always_inline]] inline void runVoicePair(const SectionChain& a, const SectionChain& b,
                                                int stages, bool partial, float* frames,
                                                int n) noexcept {
    LaneSection lanes[kMaxChain];
    for (int k = 0; k < stages; ++k) {
        const Biquad none{0, 0, 0, 0, 0};
        const Biquad& p = a[k] ? *a[k] : none;
        const Biquad& q = b[k] ? *b[k] : none;
        const std::int64_t usedA = a[k] ? -1 : 0;
        const std::int64_t usedB = b[k] ? -1 : 0;
        LaneSection& l = lanes[k];
        l.b0 = Lanes{p.b0, p.b0, q.b0, q.b0};
        l.b1 = Lanes{p.b1, p.b1, q.b1, q.b1};
        l.b2 = Lanes{p.b2, p.b2, q.b2, q.b2};
        l.a1 = Lanes{p.a1, p.a1, q.a1, q.a1};
        l.a2 = Lanes{p.a2, p.a2, q.a2, q.a2};
        l.z1 = Lanes{p.z1L, p.z1R, q.z1L, q.z1R};
        l.z2 = Lanes{p.z2L, p.z2R, q.z2L, q.z2R};
        l.used = LaneBits{usedA, usedA, usedB, usedB};
    }
    if (partial) {
        runChains<true>(lanes, stages, frames, n);
    } else {
        runChains<false>(lanes, stages, frames, n);
    }
    for (int k = 0; k < stages; ++k) {
        const LaneSection& l = lanes[k];
        if (Biquad* p = a[k]) {
            p->z1L = l.z1[0], p->z1R = l.z1[1], p->z2L = l.z2[0], p->z2R = l.z2[1];
            p->flushTinyState();
        }
        if (Biquad* q = b[k]) {
            q->z1L = l.z1[2], q->z1R = l.z1[3], q->z2L = l.z2[2], q->z2R = l.z2[3];
            q->flushTinyState();
        }
    }
}

void runVoicePairBaseline(const SectionChain& a, const SectionChain& b, int stages,
                          bool partial, float* frames, int n) noexcept {
    runVoicePair(a, b, stages, partial, frames, n);
}

#if defined(__x86_64__)
// The same code built for AVX2, where a value of four lanes fits one register. AVX2 brings
// no fused multiply-add (and the library is built with -ffp-contract=off), so both copies
// round every operation alike.
[[gnu::target("avx2")]] void runVoicePairWide(const SectionChain& a, const SectionChain& b,
                                              int stages, bool partial, float* frames,
                                              int n) noexcept {
    runVoicePair(a, b, stages, partial, frames, n);
}
#endif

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
    z1 = settled(s1);
    z2 = settled(s2);
}

void Biquad::flushTinyState() noexcept {
    for (double* z : {&z1L, &z2L, &z1R, &z2R}) *z = settled(*z);
}

void processVoicePair(const SectionChain& a, const SectionChain& b, float* frames, int n,
                      bool wide) noexcept {
    int stages = 0;
    for (int k = 0; k < kMaxChain; ++k)
        if (a[k] || b[k]) stages = k + 1;
    if (stages == 0) return;
    // Stages past the last used one are not run at all; only gaps before it need the mask.
    bool partial = false;
    for (int k = 0; k < stages; ++k) partial = partial || !a[k] || !b[k];
#if defined(__x86_64__)
    if (wide) {
        runVoicePairWide(a, b, stages, partial, frames, n);
        return;
    }
#else
    (void)wide;
#endif
    runVoicePairBaseline(a, b, stages, partial, frames, n);
}

} // namespace padloom
