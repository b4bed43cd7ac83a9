// logo_values_test.cpp -- the picture value chosen for a wanted grey: the nearest grey the light grid lights.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "data/embedded.h"
#include "fx/logo_values.h"

namespace {

const uint8_t* ramp()
{
    return embedded_ramp();
}

int32_t lit_for(double grey)
{
    return logo_lit_grey(ramp(), logo_value_for_grey(ramp(), grey));
}

TEST(LogoValues, TheLitRangeIsThatOfRampLevels0To21)
{
    // Value v is lit with byte v of the ramp, the grey of level v div 3: 241 down to 102.
    EXPECT_EQ(logo_lit_grey(ramp(), 0), 241);
    EXPECT_EQ(logo_lit_grey(ramp(), 41), 133);
    EXPECT_EQ(logo_lit_grey(ramp(), 42), 130);
    EXPECT_EQ(logo_lit_grey(ramp(), 63), 102);
    const LogoLitRange range = logo_lit_range(ramp());
    EXPECT_EQ(range.darkest, 102);
    EXPECT_EQ(range.lightest, 241);
}

TEST(LogoValues, AGreyRampComesOutMonotonicAndSpansTheLitRange)
{
    const LogoLitRange range = logo_lit_range(ramp());
    std::set<int32_t> reached;
    int32_t previous = -1;
    for (int32_t quarter = 0; quarter <= 4 * 255; ++quarter) {
        const double grey = quarter / 4.0;
        const int32_t value = logo_value_for_grey(ramp(), grey);
        ASSERT_GE(value, 0);
        ASSERT_LT(value, LOGO_VALUE_COUNT);
        const int32_t lit = logo_lit_grey(ramp(), value);
        EXPECT_GE(lit, previous) << "grey " << grey;
        previous = lit;
        reached.insert(lit);
        // No value is lit nearer to the wanted grey.
        for (int32_t v = 0; v < LOGO_VALUE_COUNT; ++v) {
            ASSERT_LE(std::fabs(lit - grey), std::fabs(logo_lit_grey(ramp(), v) - grey)) << "grey " << grey;
        }
    }
    EXPECT_EQ(lit_for(0.0), range.darkest);
    EXPECT_EQ(lit_for(255.0), range.lightest);
    // Every grey the show lights is reached: 22 of them, one per ramp level 0 to 21.
    EXPECT_EQ(reached.size(), 22u);
    EXPECT_EQ(*reached.begin(), range.darkest);
    EXPECT_EQ(*reached.rbegin(), range.lightest);
}

struct GreyCase {
    double grey;
    int32_t value;
};

class LogoValueCases : public testing::TestWithParam<GreyCase> {};

TEST_P(LogoValueCases, TakesTheValueLitNearest)
{
    EXPECT_EQ(logo_value_for_grey(ramp(), GetParam().grey), GetParam().value) << "grey " << GetParam().grey;
}

// Black and the old background grey 43 are darker than anything lit: the darkest, value 63. Halfway
// between two lit greys the brighter wins (229 between 217 and 241; 131.5 between 130 and 133); of the
// three values lit alike the smallest is taken.
INSTANTIATE_TEST_SUITE_P(Greys, LogoValueCases,
                         testing::Values(GreyCase{0.0, 63}, GreyCase{43.0, 63}, GreyCase{102.0, 63},
                                         GreyCase{104.0, 60}, GreyCase{130.0, 42}, GreyCase{131.5, 39},
                                         GreyCase{131.4, 42}, GreyCase{229.0, 0}, GreyCase{228.9, 3},
                                         GreyCase{241.0, 0}, GreyCase{255.0, 0}));

}  // namespace
