// mixer_clip_test.cpp -- the clipper from float frames to signed 16-bit PCM.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "music/mixer.h"

namespace {

// One float value and the 16-bit value the clipper must turn it into.
struct ClipCase {
    float in;
    int16_t out;
};

// Rounding comes before saturation: 32766.5 goes to the even 32766, while 32767.5 rounds to 32768
// and is then held at 32767.
TEST(ClipToPcm16, RoundsTiesToEvenAndSaturates)
{
    const float inf = std::numeric_limits<float>::infinity();
    const ClipCase cases[] = {
        {0.0f, 0},         {0.5f, 0},         {1.5f, 2},         {2.5f, 2},           {-0.5f, 0},
        {-1.5f, -2},       {0.49f, 0},        {-2.6f, -3},       {32766.5f, 32766},   {32767.0f, 32767},
        {32767.4f, 32767}, {32767.5f, 32767}, {32768.0f, 32767}, {40000.0f, 32767},   {1e30f, 32767},
        {inf, 32767},      {-32768.0f, -32768}, {-32768.5f, -32768}, {-32769.0f, -32768}, {-1e30f, -32768},
        {-inf, -32768},
    };
    const int32_t count = static_cast<int32_t>(std::size(cases));
    std::vector<float> source;
    for (const ClipCase& c : cases) {
        source.push_back(c.in);
    }
    source.push_back(7.0f);  // an odd count: the last frame gets a second value
    std::vector<int16_t> destination(source.size() + 2, 12345);
    // The number of cases must stay odd. With 21 of them, (21 + 1) / 2 = 11 frames take in the
    // added 7.0 as value 21, and value 22 of the destination is the guard.
    const int32_t frames = (count + 1) / 2;
    clip_to_pcm16(destination.data(), source.data(), frames);
    for (int32_t k = 0; k < count; ++k) {
        EXPECT_EQ(destination[k], cases[k].out) << "value " << cases[k].in;
    }
    EXPECT_EQ(destination[count], 7);
    EXPECT_EQ(destination[count + 1], 12345) << "wrote past 2 x frames values";
}

// A count of zero or below, or a null pointer on either side, must return without touching memory;
// the 9s show that nothing was written.
TEST(ClipToPcm16, NothingHappensWithoutFramesOrBuffers)
{
    const float source[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    int16_t destination[4] = {9, 9, 9, 9};
    clip_to_pcm16(destination, source, 0);
    clip_to_pcm16(destination, source, -1);
    clip_to_pcm16(nullptr, source, 2);
    clip_to_pcm16(destination, nullptr, 2);
    for (int16_t value : destination) {
        EXPECT_EQ(value, 9);
    }
}

// The plain clipper: round each value (ties to even), then saturate.
int16_t reference_clip(float value)
{
    // Ties go to even under the default floating-point rounding mode, which this relies on.
    const float r = std::nearbyint(value);
    if (r > 32767.0f) {
        return 32767;
    }
    // Written as >= so that a NaN, which fails both comparisons, falls through to -32768.
    if (r >= -32768.0f) {
        return static_cast<int16_t>(r);
    }
    return -32768;
}

TEST(ClipToPcm16, MatchesThePlainClipperOnManyValues)
{
    std::mt19937 random(7);
    // Whole numbers halved give many exact ties, and the range of 40000 either way reaches past
    // both 16-bit limits.
    std::uniform_int_distribution<int32_t> halves(-2 * 40000, 2 * 40000);
    std::uniform_real_distribution<float> anywhere(-50000.0f, 50000.0f);
    std::vector<float> source;
    for (int32_t k = 0; k < 20000; ++k) {
        source.push_back(k % 2 == 0 ? static_cast<float>(halves(random)) * 0.5f : anywhere(random));
    }
    for (float edge : {32766.5f, 32767.5f, -32767.5f, -32768.5f, 32767.49f, -32768.49f,
                       std::numeric_limits<float>::quiet_NaN(), 0.0f, -0.0f}) {
        source.push_back(edge);
    }
    source.push_back(1.0f);  // an even count of values
    // The full run covers all 20010 values, including the edges and the NaN near the end; the
    // short runs check 2, 6 and 10 values.
    for (int32_t frames : {static_cast<int32_t>(source.size() / 2), 1, 3, 5}) {
        std::vector<int16_t> destination(source.size(), 0);
        clip_to_pcm16(destination.data(), source.data(), frames);
        for (int32_t k = 0; k < 2 * frames; ++k) {
            ASSERT_EQ(destination[k], reference_clip(source[k])) << "value " << source[k];
        }
    }
}

}  // namespace
