// lanes.cpp -- the effects' choice of SIMD lanes, made once from the processor.
#include "fx/lanes.h"

#include "platform/processor.h"

static bool avx2_loops_run()
{
#if defined(FX_AVX2_LOOPS)
    return processor_has_avx2();
#else
    return false;
#endif
}

static bool fx_avx2 = avx2_loops_run();

bool fx_avx2_in_use()
{
    return fx_avx2;
}

bool fx_use_avx2(bool on)
{
    fx_avx2 = on && avx2_loops_run();
    return fx_avx2;
}
