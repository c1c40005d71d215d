#include "dsp/Kernels.h"

namespace padloom {

bool wideKernels(Kernels kernels) noexcept {
#if defined(__x86_64__)
    if (kernels == Kernels::baseline) return false;
    __builtin_cpu_init(); // also valid when called before the runtime's own initialisation
    return __builtin_cpu_supports("avx2");
#else
    (void)kernels;
    return false;
#endif
}

} // namespace padloom
