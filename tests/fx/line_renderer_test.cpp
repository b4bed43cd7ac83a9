// line_renderer_test.cpp -- clipping and drawing of anti-aliased gradient segments.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fx/line.h"
#include "text_canvas.h"

namespace {

// Pins down the line code from the inside out: colour interpolation, clipping against a single
// edge, then whole strokes read back from a canvas. The clip tests compare vertices exactly, using
// inputs whose results are known as floats. The stroke tests look at pixels, and where nothing may
// be drawn they compare the canvas with a copy taken before the call.
LineVertex vertex(float x, float y, float attr1 = 0.0f, float attr2 = 0.0f)
{
    return {x, y, attr1, attr2};
}

// Compares without tolerance, so a change in the order of the clip arithmetic that moves the last
// bit fails the test.
bool same_vertex(const LineVertex& a, const LineVertex& b)
{
    return a.x == b.x && a.y == b.y && a.attr1 == b.attr1 && a.attr2 == b.attr2;
}

TEST(LerpArgb, EndsAreExactAndChannelsStaySeparate)
{
    EXPECT_EQ(lerp_argb(0x12345678u, 0xFEDCBA98u, 0), 0x12345678u);
    EXPECT_EQ(lerp_argb(0x12345678u, 0xFEDCBA98u, 255), 0xFEDCBA98u);
    // Blending a colour with itself must give it back: the two truncated shares, 127 and 128, add
    // up to 255 again.
    EXPECT_EQ(lerp_argb(0xFFFFFFFFu, 0xFFFFFFFFu, 128), 0xFFFFFFFFu);
    // 255 x 128 >> 8 = 127 and 255 x 129 >> 8 = 128 in every channel; no lane spills into another.
    EXPECT_EQ(lerp_argb(0x00000000u, 0xFFFFFFFFu, 127), 0x7F7F7F7Fu);
    // Channels going down keep 255 x 129 >> 8 = 128 while those going up reach 255 x 128 >> 8 =
    // 127, hence 80 beside 7F at the same weight.
    EXPECT_EQ(lerp_argb(0xFF00FF00u, 0x00FF00FFu, 127), 0x807F807Fu);
}

struct ClipCase {
    const char* name;
    // Codes 17 and 18 clip to an upper bound on x and y, 33 and 34 to a lower one. Every other
    // code in the table must be refused.
    ClipEdge edge;
    float bound;
    LineVertex p, q;
    // 0 when some of the segment remains, moved or not; -1 when it is rejected, and then both
    // vertices must be as they were.
    int32_t result;
    LineVertex p_after, q_after;
};

class ClipSegment : public testing::TestWithParam<ClipCase> {};

TEST_P(ClipSegment, MovesTheOutsideVertexOrRejects)
{
    const ClipCase& c = GetParam();
    // Clipping writes through the pointers, so it works on copies and the expected values in the
    // case stay intact.
    LineVertex p = c.p;
    LineVertex q = c.q;
    EXPECT_EQ(clip_segment(&p, &q, c.bound, c.edge), c.result);
    EXPECT_TRUE(same_vertex(p, c.p_after)) << p.x << " " << p.y << " " << p.attr1 << " " << p.attr2;
    EXPECT_TRUE(same_vertex(q, c.q_after)) << q.x << " " << q.y << " " << q.attr1 << " " << q.attr2;
}

// p = (2, 4), q = (12, 24) with attributes; bound 7 on x or 14 on y cuts the segment in its middle,
// at (7, 14) with attributes halfway.
const LineVertex P = {2, 4, 0, 10};
const LineVertex Q = {12, 24, 4, 30};
// Both cuts meet at one point: (7 - 2) / (12 - 2) and (14 - 4) / (24 - 4) are each 0.5. One half
// is exact in binary, so equality can be demanded.
const LineVertex MID_X = {7, 14, 2, 20};
const LineVertex MID_Y = {7, 14, 2, 20};

// The "inside" cases put the bound exactly on an end, which counts as inside. In max_y_ignores_x
// the cut at y = 9 is a quarter of the way, giving x = 4.5 and attributes 1 and 15. Code 273
// shares its low byte with 17, so the whole code has to be compared, not a part of it.
INSTANTIATE_TEST_SUITE_P(
    Codes, ClipSegment,
    testing::Values(
        ClipCase{"max_x_moves_q", 17, 7, P, Q, 0, P, MID_X}, ClipCase{"max_x_moves_p", 17, 7, Q, P, 0, MID_X, P},
        ClipCase{"max_x_inside", 17, 12, P, Q, 0, P, Q}, ClipCase{"max_x_rejects", 17, 1.5f, P, Q, -1, P, Q},
        ClipCase{"max_x_ignores_y", 17, 13, P, Q, 0, P, Q},
        ClipCase{"max_y_moves_q", 18, 14, P, Q, 0, P, MID_Y}, ClipCase{"max_y_moves_p", 18, 14, Q, P, 0, MID_Y, P},
        ClipCase{"max_y_inside", 18, 24, P, Q, 0, P, Q}, ClipCase{"max_y_rejects", 18, 3, P, Q, -1, P, Q},
        ClipCase{"max_y_ignores_x", 18, 9, P, Q, 0, P, {4.5f, 9, 1, 15}},
        ClipCase{"min_x_moves_p", 33, 7, P, Q, 0, MID_X, Q}, ClipCase{"min_x_moves_q", 33, 7, Q, P, 0, Q, MID_X},
        ClipCase{"min_x_inside", 33, 2, P, Q, 0, P, Q}, ClipCase{"min_x_rejects", 33, 12.5f, P, Q, -1, P, Q},
        ClipCase{"min_y_moves_p", 34, 14, P, Q, 0, MID_Y, Q}, ClipCase{"min_y_moves_q", 34, 14, Q, P, 0, Q, MID_Y},
        ClipCase{"min_y_inside", 34, 4, P, Q, 0, P, Q}, ClipCase{"min_y_rejects", 34, 25, P, Q, -1, P, Q},
        ClipCase{"min_y_ignores_x", 34, 3, P, Q, 0, P, Q},
        ClipCase{"code_0", 0, 7, P, Q, -1, P, Q}, ClipCase{"code_16", 16, 7, P, Q, -1, P, Q},
        ClipCase{"code_19", 19, 7, P, Q, -1, P, Q}, ClipCase{"code_32", 32, 7, P, Q, -1, P, Q},
        ClipCase{"code_35", 35, 7, P, Q, -1, P, Q}, ClipCase{"code_49", 0x31, 7, P, Q, -1, P, Q},
        ClipCase{"code_minus_17", -17, 7, P, Q, -1, P, Q}, ClipCase{"code_273", 0x111, 7, P, Q, -1, P, Q}),
    [](const testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST(ClipSegmentEdge, InterpolationRunsFromPTowardsQ)
{
    // p lies outside and moves; interpolating from q instead gives y = 0.33333334, not 0.3333333.
    LineVertex p = vertex(9, 1, 1, 5);
    LineVertex q = vertex(0, 0, 0, 0);
    ASSERT_EQ(clip_max_x(&p, &q, 3), 0);
    // The clipped coordinate has to land on the bound itself, with no rounding left over.
    EXPECT_EQ(p.x, 3.0f);
    // The fraction (3 - 9) / (0 - 9) rounds to 0.6666667, slightly high, so 1 minus it comes out
    // slightly below a third. The same fraction takes attr2 from 5 to 1.6666665.
    EXPECT_EQ(p.y, 0.3333333134651184f);
    EXPECT_EQ(p.attr1, 0.3333333134651184f);
    EXPECT_EQ(p.attr2, 1.6666665077209473f);
}

// The horizontal stroke at row j from x = 10 to 20 in opaque white over black: 0xFEFEFEFE on
// columns 10..20 of row j, nothing anywhere else.
class HorizontalStroke : public testing::TestWithParam<std::tuple<int32_t, bool>> {};

TEST_P(HorizontalStroke, CoversExactlyItsOwnPixels)
{
    const auto [j, reversed] = GetParam();
    Canvas canvas(32, 16);
    const LineVertex left = vertex(10, static_cast<float>(j));
    const LineVertex right = vertex(20, static_cast<float>(j));
    if (reversed) {
        draw_line(&canvas.image, right, left, 0xFFFFFFFFu, 0xFFFFFFFFu);
    } else {
        draw_line(&canvas.image, left, right, 0xFFFFFFFFu, 0xFFFFFFFFu);
    }
    // The whole canvas is scanned, so a faint neighbouring row or an extra pixel past either end
    // fails as well.
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
            // Full coverage 255 with alpha 255 gives a weight of 255 x 255 >> 8 = 254, and white
            // over black at that weight is 254, or FE. Rows one pixel away have coverage 0.
            const uint32_t expected = (y == j && x >= 10 && x <= 20) ? 0xFEFEFEFEu : 0u;
            ASSERT_EQ(canvas.at(x, y), expected) << "x " << x << " y " << y;
        }
    }
}

// Rows 0 and 15 are the first and last of the canvas, where one neighbouring row does not exist.
// Swapping the ends must make no difference to a stroke of one colour.
INSTANTIATE_TEST_SUITE_P(Rows, HorizontalStroke,
                         testing::Combine(testing::Values(5, 6, 0, 15), testing::Values(false, true)));

struct Segment {
    float ax, ay, bx, by;
};

// Level, upright and sloped both ways, with several ends beyond the sides of the 32 x 16 canvas,
// so clipped strokes are covered too.
const Segment VARIED_SEGMENTS[] = {
    {10, 5, 20, 5},      {3, 2, 3, 20},        {2.3f, 1.7f, 27.6f, 13.2f}, {28, 1, 4, 14.5f},
    {-10, -3, 40, 18},   {15.5f, -8, 16.25f, 30}, {-4, 8, 50, 8.5f},      {0, 0, 31, 15},
};

TEST(DrawLine, ColourWithZeroAlphaChangesNothing)
{
    // The colour channels are far from zero, so a blend that ignored alpha would show at once.
    // Each pair has alpha 0 at both ends, which keeps it 0 along the gradient.
    const uint32_t colours[][2] = {{0x00FFFFFFu, 0x00FFFFFFu}, {0x00123456u, 0x00ABCDEFu}, {0x00FF0000u, 0x000000FFu}};
    for (const Segment& s : VARIED_SEGMENTS) {
        for (const auto& c : colours) {
            Canvas canvas(32, 16);
            // On a black canvas a stroke that merely darkened pixels would go unnoticed.
            canvas.fill_random(7);
            const std::vector<uint32_t> before = canvas.pixels;
            draw_line(&canvas.image, vertex(s.ax, s.ay), vertex(s.bx, s.by), c[0], c[1]);
            EXPECT_EQ(canvas.pixels, before) << s.ax << "," << s.ay << " - " << s.bx << "," << s.by;
        }
    }
}

struct OrderCase {
    const char* name;
    float ax, ay, bx, by;
};

class ColourOrder : public testing::TestWithParam<OrderCase> {};

// Fourth argument red is the colour at b, fifth argument blue the colour at a.
TEST_P(ColourOrder, FourthArgumentAtBFifthAtA)
{
    const OrderCase& c = GetParam();
    Canvas canvas(32, 32);
    draw_line(&canvas.image, vertex(c.ax, c.ay), vertex(c.bx, c.by), 0xFFFF0000u, 0xFF0000FFu);
    // The ends are whole numbers, so the casts name exactly the pixels on which the stroke starts
    // and stops.
    const uint32_t at_a = canvas.at(static_cast<int32_t>(c.ax), static_cast<int32_t>(c.ay));
    const uint32_t at_b = canvas.at(static_cast<int32_t>(c.bx), static_cast<int32_t>(c.by));
    EXPECT_EQ(channel(at_a, 16), 0) << std::hex << at_a;
    // A fully covered opaque pixel is blended at weight 254 and not 255, so the end colour may
    // fall a little short of 255. The other end's channel, in contrast, must be exactly 0.
    EXPECT_GE(channel(at_a, 0), 250) << std::hex << at_a;
    EXPECT_EQ(channel(at_b, 0), 0) << std::hex << at_b;
    EXPECT_GE(channel(at_b, 16), 250) << std::hex << at_b;
}

// The level cases matter because neither end is higher there, so the colours must follow the
// arguments and not the choice of a top end.
INSTANTIATE_TEST_SUITE_P(Directions, ColourOrder,
                         testing::Values(OrderCase{"a_above_b", 10, 4, 10, 24}, OrderCase{"a_below_b", 10, 24, 10, 4},
                                         OrderCase{"level_a_left", 4, 10, 24, 10},
                                         OrderCase{"level_a_right", 24, 10, 4, 10},
                                         OrderCase{"diagonal_down", 4, 5, 20, 17},
                                         OrderCase{"diagonal_up", 20, 27, 6, 3}),
                         [](const testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST(DrawLine, StrokeAcrossTheWholeRowHasNoEndCapAtTheBorders)
{
    Canvas canvas(40, 10);
    draw_line(&canvas.image, vertex(-30, 4), vertex(60, 4), 0xFFFFFFFFu, 0xFFFFFFFFu);
    for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(canvas.at(x, 4), 0xFEFEFEFEu) << "x " << x;
}

// A stroke leaving a 40 x 30 image is drawn as the same stroke in a 240 x 230 image, where it lies
// wholly inside, shows it: colours and coverage up to the border within rounding of the gradient.
class OffImageStroke : public testing::TestWithParam<Segment> {};

TEST_P(OffImageStroke, KeepsTheWholeStrokesGradientAtTheBorder)
{
    const Segment& s = GetParam();
    // Larger than the furthest overrun: y = -40 becomes 60 and y = 80 becomes 180, inside the 230
    // rows. A whole number keeps the strokes equally placed within their pixels.
    const int32_t margin = 100;
    Canvas small(40, 30);
    Canvas large(40 + 2 * margin, 30 + 2 * margin);
    // Red and blue run in opposite directions, so a gradient restarted at the clipped end would
    // miss by far more than the tolerance of 3.
    const uint32_t at_b = 0xFFFF2000u;
    const uint32_t at_a = 0xFF0020FFu;
    draw_line(&small.image, vertex(s.ax, s.ay), vertex(s.bx, s.by), at_b, at_a);
    draw_line(&large.image, vertex(s.ax + margin, s.ay + margin), vertex(s.bx + margin, s.by + margin), at_b, at_a);
    int32_t inked = 0;
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            const uint32_t got = small.at(x, y);
            const uint32_t want = large.at(x + margin, y + margin);
            if (got) ++inked;
            for (int32_t shift = 0; shift < 32; shift += 8) {
                ASSERT_NEAR(channel(got, shift), channel(want, shift), 3)
                    << "x " << x << " y " << y << std::hex << " got " << got << " want " << want;
            }
        }
    }
    // Two blank images would agree everywhere; this makes sure that a stroke was really compared.
    EXPECT_GT(inked, 20);
}

INSTANTIATE_TEST_SUITE_P(Borders, OffImageStroke,
                         testing::Values(Segment{-30, 12, 25, 12}, Segment{10, 17, 75, 17}, Segment{12, -40, 12, 20},
                                         Segment{30, 5, 30, 80}, Segment{-20, -15, 60, 45}, Segment{55, 3, -12, 26},
                                         Segment{-5, 33, 45, -4}, Segment{7.3f, -9.1f, 21.8f, 44.6f}));

TEST(DrawLine, RejectedAndDegenerateSegmentsDrawNothing)
{
    // Some are rejected by an edge and some have no length once clipped. The last survives
    // clipping, but column 0 is a full pixel away from it, so its coverage is 255 - 255 = 0.
    const Segment nothing[] = {
        {-6, 3, -1.5f, 12},   // left of the margin
        {40.5f, 2, 52, 9},    // right of the margin (width 40)
        {3, -9, 30, -1.25f},  // above
        {5, 30.5f, 35, 44},   // below (height 30)
        {-30, 50, -2, 31},    // beyond two sides at once
        {12, 9, 12, 9},       // a point
        {17.5f, 3.25f, 17.5f, 3.25f},
        {-9, 8, -1, 8},       // collapses onto the margin's corner of the clip
        {44, 31, 40, 30},     // collapses onto the bottom right margin corner
        {-1, 2, -1, 25},      // runs along the left margin, one pixel from column 0
    };
    for (const Segment& s : nothing) {
        Canvas canvas(40, 30);
        canvas.fill_random(3);
        const std::vector<uint32_t> before = canvas.pixels;
        draw_line(&canvas.image, vertex(s.ax, s.ay), vertex(s.bx, s.by), 0xFFFFFFFFu, 0xFF808080u);
        EXPECT_EQ(canvas.pixels, before) << s.ax << "," << s.ay << " - " << s.bx << "," << s.by;
    }
}

TEST(DrawLine, LeavesTheCallersVerticesAlone)
{
    Canvas canvas(40, 30);
    // Both ends lie outside the 40 x 30 canvas, so each has to be moved for drawing, and the
    // caller must not see it.
    const LineVertex a = vertex(-20, 5, 1, 2);
    const LineVertex b = vertex(70, 50, 3, 4);
    LineVertex a_copy = a;
    LineVertex b_copy = b;
    draw_line(&canvas.image, a_copy, b_copy, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_TRUE(same_vertex(a_copy, a));
    EXPECT_TRUE(same_vertex(b_copy, b));
}

}  // namespace
