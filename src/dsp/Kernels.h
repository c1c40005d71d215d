#pragma once

namespace padloom {

/// Which copy of the mixer's block kernels runs: the widest the processor supports (AVX2 on
/// x86-64 machines that have it) or the baseline every machine of the architecture has (SSE2
/// on x86-64). Both compute the same samples, bit for bit; tests run both to prove it.
enum class Kernels { widest, baseline };

/// True when `kernels` allows the wide copy and the processor can run it. any thread, wait-free
bool wideKernels(Kernels kernels) noexcept;

} // namespace padloom
