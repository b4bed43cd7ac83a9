// lanes.cpp -- the effects' choice of SIMD lanes, made once from the processor.
#include "fx/lanes.h"

static bool processor_has_avx2()
{
#if defined(FX_AVX2_LOOPS)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

static bool fx_avx2 = processor_has_avx2();

bool fx_avx2_in_use()
{
    return fx_avx2;
}

bool fx_use_avx2(bool on)
{
    fx_avx2 = on && processor_has_avx2();
    return fx_avx2;
}
