// lanes.h -- the effects' two lane sets as a test parameter: the SSE2 loops every x86 and web build
// runs, and the AVX2 loops picked at start-up where the processor has them.
#pragma once

#include <gtest/gtest.h>

#include <string>

enum class Lanes { SSE2, AVX2 };

inline constexpr Lanes BOTH_LANES[] = {Lanes::SSE2, Lanes::AVX2};

std::string lanes_name(const testing::TestParamInfo<Lanes>& info);

// A fixture part that runs a test on the lanes of its parameter (skipping AVX2 where there is none)
// and goes back to the start-up choice afterwards.
class OnLanes : public testing::WithParamInterface<Lanes> {
protected:
    // Switches the effects to the lanes; false when this build or processor lacks them.
    bool set_up_lanes();
    void tear_down_lanes();
};
