/*
 * Queries the CPU through GCC/Clang builtins; builds without them or SSE2 report no AVX.
 */
#include "engine/CpuFeatures.h"

namespace darv
{

bool cpuHasAvx()
{
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
    // Concurrent first calls wait for this one initialisation.
    static const bool avx = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    return avx;
#else
    return false;
#endif
}

} // namespace darv
