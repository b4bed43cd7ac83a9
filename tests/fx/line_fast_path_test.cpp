// line_fast_path_test.cpp -- the optimised line drawer gives the plain drawer's pixels exactly.
#include <gtest/gtest.h>

#include <random>

#include "fx/line.h"
#include "support/line_reference.h"
#include "text_canvas.h"

namespace {

// Draws 3000 pseudo-random segments per seed with draw_line and with reference_draw_line over
// equal backgrounds, and demands identical pixels after each one. One generator, seeded from the
// test parameter, supplies style, ends and colours in turn, so a segment depends on all the draws
// before it and cannot be replayed from its number alone.
struct Kind {
    const char* name;
    uint32_t seed;
};

class LineFastPath : public testing::TestWithParam<Kind> {};

// Coordinates on a grid of halves and quarters (rounding ties), glyph-like multiples of a scale,
// or arbitrary; ends inside, on the margin or far outside.
float coordinate(std::mt19937& random, int32_t style, float size)
{
    std::uniform_real_distribution<float> wide(-0.5f * size, 1.5f * size);
    // For size 37 the range is -8 to 156: quarters from -2 to 39 in style 0, whole numbers from -3
    // to 38 in style 2.
    std::uniform_int_distribution<int32_t> step(-8, static_cast<int32_t>(size) * 4 + 8);
    switch (style) {
    case 0: return static_cast<float>(step(random)) * 0.25f;
    case 1: return 3.7f + 0.3f * static_cast<float>(step(random) / 2);
    case 2: return static_cast<float>(step(random) / 4) - 1.0f;
    default: return wide(random);
    }
}

uint32_t colour(std::mt19937& random)
{
    const uint32_t alphas[] = {0x00u, 0x01u, 0x80u, 0xFFu, static_cast<uint32_t>(random() & 0xFF)};
    return (alphas[random() % 5] << 24) | (random() & 0x00FFFFFFu);
}

TEST_P(LineFastPath, MatchesThePlainDrawer)
{
    std::mt19937 random(GetParam().seed);
    const int32_t width = 37;
    const int32_t height = 23;
    Canvas fast(width, height);
    Canvas plain(width, height);
    for (int32_t n = 0; n < 3000; ++n) {
        const int32_t style = static_cast<int32_t>(random() % 4);
        LineVertex a = {coordinate(random, style, width), coordinate(random, style, height), 0, 0};
        LineVertex b = {coordinate(random, style, width), coordinate(random, style, height), 0, 0};
        // A quarter of the segments each are forced level and upright, shapes that free
        // coordinates would seldom give.
        switch (random() % 4) {
        case 0: b.y = a.y; break;  // level
        case 1: b.x = a.x; break;  // upright
        default: break;
        }
        const uint32_t at_b = colour(random);
        // About half the strokes get one colour at both ends, the rest usually a gradient.
        const uint32_t at_a = random() % 2 ? at_b : colour(random);
        // Both canvases take the same n, and refilling them keeps one segment's result out of the
        // next comparison.
        fast.fill_random(n);
        plain.fill_random(n);
        draw_line(&fast.image, a, b, at_b, at_a);
        reference_draw_line(&plain.image, a, b, at_b, at_a);
        ASSERT_EQ(fast.pixels, plain.pixels) << "segment " << n << ": " << a.x << "," << a.y << " - " << b.x
                                             << "," << b.y << std::hex << " colours " << at_b << " " << at_a;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LineFastPath,
                         testing::Values(Kind{"a", 1}, Kind{"b", 2}, Kind{"c", 3}, Kind{"d", 4}),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
