// lanes.cpp -- switching the effects between their lane sets for the tests.
#include "support/lanes.h"

#include "fx/lanes.h"

std::string lanes_name(const testing::TestParamInfo<Lanes>& info)
{
    return info.param == Lanes::AVX2 ? "AVX2" : "SSE2";
}

bool OnLanes::set_up_lanes()
{
    const bool avx2 = GetParam() == Lanes::AVX2;
    return fx_use_avx2(avx2) == avx2;
}

void OnLanes::tear_down_lanes()
{
    fx_use_avx2(true);
}
