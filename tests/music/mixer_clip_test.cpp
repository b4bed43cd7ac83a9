// mixer_clip_test.cpp -- the clipper from float frames to signed 16-bit PCM.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "music/mixer.h"

namespace {

struct ClipCase {
    float in;
    int16_t out;
};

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
    const int32_t frames = (count + 1) / 2;
    clip_to_pcm16(destination.data(), source.data(), frames);
    for (int32_t k = 0; k < count; ++k) {
        EXPECT_EQ(destination[k], cases[k].out) << "value " << cases[k].in;
    }
    EXPECT_EQ(destination[count], 7);
    EXPECT_EQ(destination[count + 1], 12345) << "wrote past 2 x frames values";
}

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

}  // namespace
