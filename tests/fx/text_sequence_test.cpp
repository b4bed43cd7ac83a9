// text_sequence_test.cpp -- the presentation sequence's timing and drawing, and the credits page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "data/embedded.h"
#include "fx/font.h"
#include "fx/text.h"
#include "shell/timeline.h"
#include "text_canvas.h"

namespace {

// Drives the text code through one global, text_state: update functions advance it by an elapsed
// time in milliseconds, draw functions turn it into pixels, and the tests check the fields or the
// picture after each stage. Every test starts from a zeroed state in show state 1, so none depends
// on what an earlier one left. Timing tests use fixed steps whose update counts can be worked out
// by hand. Drawing tests compare against direct draw_text calls or look for bounds on channel
// values. The credits fixtures build on the same setup, then plant leftover values and switch to
// show state 3.
class TextSequence : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(text_ready()); }
    void SetUp() override
    {
        text_state = TextState{};
        set_show_state(1);
    }
    static void run(int32_t updates, float e)
    {
        for (int32_t i = 0; i < updates; ++i) update_show_text(1, 1, e);
    }
};

// Compares raw bytes rather than fields, so a field added to TextState later is covered too, and
// even 0.0 against -0.0 counts as a change.
bool same_state(const TextState& a, const TextState& b)
{
    return std::memcmp(&a, &b, sizeof(TextState)) == 0;
}

// The darkest channel of the picture; black text at opacity at most 128 keeps white at 128 or more.
int32_t darkest_channel(const Canvas& canvas)
{
    int32_t darkest = 255;
    for (uint32_t p : canvas.pixels) {
        // Stops before shift 24, so the alpha byte is left out and only the three colour channels
        // count. A canvas of pure white gives 255.
        for (int32_t shift = 0; shift < 24; shift += 8) darkest = std::min(darkest, channel(p, shift));
    }
    return darkest;
}

TEST_F(TextSequence, BuildsTheElevenPresentationLines)
{
    ASSERT_EQ(show_line_total, 11);
    for (int32_t i = 0; i < show_line_total; ++i) EXPECT_STREQ(show_lines[i], show_line_text(i));
    EXPECT_STREQ(show_lines[0], "team zarvo");
    EXPECT_STREQ(show_lines[10], "and greets to our fans all over");
}

TEST_F(TextSequence, FirstUpdateStartsFromScratch)
{
    // Plants stale values while show_text_started is still 0. The first update has to discard them
    // before it advances: line_alpha must come out as 0.8, not 77.8.
    text_state.phase = 5.0f;
    text_state.line_alpha = 77.0f;
    text_state.line_index = 6;
    update_show_text(1, 1, 20.0f);
    const TextState& s = text_state;
    // One 20 ms step from the starting values: scale 4.0 - 0.03, opacity 0 + 0.8, phase 0 + 0.02.
    // That is 0.0015, 0.04 and 0.001 per millisecond.
    EXPECT_FLOAT_EQ(s.line_scale, 3.97f);
    EXPECT_FLOAT_EQ(s.line_alpha, 0.8f);
    EXPECT_FLOAT_EQ(s.phase, 0.02f);
    EXPECT_EQ(s.anchor_x, 396.0f);
    EXPECT_EQ(s.anchor_y, 15.0f);
    EXPECT_EQ(s.line_index, 0);
    EXPECT_EQ(s.earlier_alpha, 128.0f);
    EXPECT_EQ(s.limit_hits, 0);
    EXPECT_EQ(s.fading_out, 0);
    EXPECT_EQ(s.show_text_started, 1);
}

TEST_F(TextSequence, ZeroElapsedTimeChangesNothing)
{
    // Mid-line; one clamp short of finishing line 3; fading out after the last line.
    const int32_t lead_ins[] = {40, 126 * 3 + 124, 126 * 11 + 30};
    // A line takes 126 updates at 20 ms, so the last lead-in passes all 11 lines and lands 30
    // updates into the fade-out.
    for (int32_t lead_in : lead_ins) {
        text_state = TextState{};
        run(lead_in, 20.0f);
        const TextState before = text_state;
        // The second lead-in leaves the scale sitting at its limit, where an update that counted a
        // clamp without any movement would push limit_hits on and finish the line.
        run(500, 0.0f);
        EXPECT_TRUE(same_state(text_state, before)) << "after " << lead_in << " updates";
    }
}

TEST_F(TextSequence, LineFinishesOnTheThirdClamp)
{
    // At 20 ms the scale passes 0.3 in update 124; updates 125 and 126 count again.
    run(123, 20.0f);
    // After 123 updates the scale is about 4.0 - 123 * 0.03 = 0.31, just short of the limit; the
    // next step would give 0.28 and is clamped to 0.3.
    EXPECT_GT(text_state.line_scale, 0.3f);
    EXPECT_EQ(text_state.limit_hits, 0);
    run(2, 20.0f);
    EXPECT_EQ(text_state.line_index, 0);
    EXPECT_EQ(text_state.line_scale, 0.3f);
    EXPECT_EQ(text_state.limit_hits, 2);
    // 125 steps of 0.8 add up to 100, but 0.8 has no exact float form, so rounding gathers and a
    // tolerance is needed. The opacity is still below 128, so only the scale has counted so far.
    EXPECT_NEAR(text_state.line_alpha, 100.0f, 0.01f);
    run(1, 20.0f);
    EXPECT_EQ(text_state.line_index, 1);
    EXPECT_EQ(text_state.line_scale, 4.0f);
    EXPECT_EQ(text_state.line_alpha, 0.0f);
    EXPECT_EQ(text_state.limit_hits, 0);
    EXPECT_EQ(text_state.earlier_alpha, 128.0f);
}

TEST_F(TextSequence, OpacityClampCountsAsWell)
{
    // Huge steps clamp both the scale and the opacity in each update: two counts per update.
    run(1, 5000.0f);
    EXPECT_EQ(text_state.line_index, 0);
    EXPECT_EQ(text_state.limit_hits, 2);
    EXPECT_EQ(text_state.line_alpha, 128.0f);
    run(1, 5000.0f);
    EXPECT_EQ(text_state.line_index, 1);
}

// The sequence presents as many lines as the kit has: the show's eleven, or fewer.
class LineTotal : public TextSequence, public testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override
    {
        TextSequence::SetUp();
        kept_total = show_line_total;
        show_line_total = GetParam();
    }
    void TearDown() override { show_line_total = kept_total; }
    int32_t kept_total = 0;
};

TEST_P(LineTotal, FadesOutAfterTheLastLineAndRestarts)
{
    const int32_t last = GetParam() - 1;
    // At 25 ms a line takes 101 updates and the fade-out falls by exactly 1.0 per update.
    for (int32_t line = 0; line < last; ++line) {
        run(100, 25.0f);
        EXPECT_EQ(text_state.line_index, line);
        run(1, 25.0f);
        EXPECT_EQ(text_state.line_index, line + 1);
    }
    run(100, 25.0f);
    EXPECT_EQ(text_state.fading_out, 0);
    run(1, 25.0f);
    EXPECT_EQ(text_state.fading_out, 1);
    EXPECT_EQ(text_state.line_index, last);
    for (int32_t k = 1; k <= 128; ++k) {
        const float line_alpha = text_state.line_alpha;
        run(1, 25.0f);
        ASSERT_EQ(text_state.fading_out, 1) << k;
        EXPECT_EQ(text_state.line_index, last);
        EXPECT_EQ(text_state.line_scale, 0.3f);
        EXPECT_EQ(text_state.earlier_alpha, 128.0f - static_cast<float>(k));
        EXPECT_EQ(text_state.line_alpha, std::max(0.0f, line_alpha - 1.0f));
    }
    run(1, 25.0f);
    const TextState& s = text_state;
    EXPECT_EQ(s.fading_out, 0);
    EXPECT_EQ(s.line_index, 0);
    EXPECT_EQ(s.line_scale, 4.0f);
    EXPECT_EQ(s.line_alpha, 0.0f);
    EXPECT_EQ(s.earlier_alpha, 0.0f);
    EXPECT_EQ(s.limit_hits, 0);

    // The restart frame draws only line 0, at opacity 0: nothing changes.
    Canvas canvas(400, 304, 0xFFFFFFFFu);
    EXPECT_EQ(draw_show_text(&canvas.image), &canvas.image);
    EXPECT_EQ(darkest_channel(canvas), 255);

    run(1, 25.0f);
    EXPECT_EQ(text_state.earlier_alpha, 128.0f);
    EXPECT_EQ(text_state.line_index, 0);
    EXPECT_FLOAT_EQ(text_state.line_alpha, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTotal, testing::Values(11, 6, 1));

// Over pixels of alpha 0 every blend moves the alpha byte towards the stroke's opacity and never past
// it, however often strokes overlap: the largest alpha byte is the largest opacity drawn with.
int32_t largest_alpha(const Canvas& canvas)
{
    int32_t largest = 0;
    for (uint32_t p : canvas.pixels) largest = std::max(largest, channel(p, 24));
    return largest;
}

TEST_F(TextSequence, NeverDrawsWithOpacityAbove128)
{
    // A fixed seed keeps the frame times repeatable, so a failing update number can be reproduced.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> frame(0.0f, 60.0f);
    Canvas canvas(400, 304);
    int32_t drawn = 0;
    for (int32_t k = 0; k < 4000; ++k) {
        // Eight of the 4000 updates (k = 7, 507, 1007 and so on) get a 4000 ms step, which
        // overshoots both limits at once.
        update_show_text(1, 1, k % 500 == 7 ? 4000.0f : frame(random));
        if (k % 97 != 0) continue;
        std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0x00FFFFFFu);
        draw_show_text(&canvas.image);
        const int32_t largest = largest_alpha(canvas);
        ASSERT_LE(largest, 128) << "update " << k;
        // Counts frames with clearly visible text, so the upper bound cannot pass just because
        // nothing was drawn.
        if (largest > 64) ++drawn;
    }
    EXPECT_GT(drawn, 10);

    // Opacities beyond the range are still drawn at 128 at most.
    text_state.line_index = 10;
    // Sets the state directly, since updates clamp the opacities and would not produce 250 or 300.
    // With line_index at 10, both the earlier lines and the current one are drawn.
    text_state.line_scale = 0.3f;
    text_state.line_alpha = 250.0f;
    text_state.earlier_alpha = 300.0f;
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), 0x00FFFFFFu);
    draw_show_text(&canvas.image);
    EXPECT_LE(largest_alpha(canvas), 128);
    EXPECT_GT(largest_alpha(canvas), 64);
}

struct LayoutCase {
    int32_t line_index;
    float phase, line_scale, line_alpha, earlier_alpha;
};

// Inherits the reset from TextSequence and takes its state from the parameter; no update runs, so
// drawing is tested apart from timing.
class TextLayout : public TextSequence, public testing::WithParamInterface<LayoutCase> {};

// Line i stands right-aligned at 396 + sin(0.5 i + phase), y = 15 + 25 i.
TEST_P(TextLayout, PlacesEveryLine)
{
    const LayoutCase& c = GetParam();
    text_state.anchor_x = 396.0f;
    text_state.anchor_y = 15.0f;
    text_state.line_index = c.line_index;
    text_state.phase = c.phase;
    text_state.line_scale = c.line_scale;
    text_state.line_alpha = c.line_alpha;
    text_state.earlier_alpha = c.earlier_alpha;
    Canvas got(400, 304, 0xFFFFFFFFu);
    Canvas want(400, 304, 0xFFFFFFFFu);
    draw_show_text(&got.image);
    const uint32_t earlier = static_cast<uint32_t>(std::min(128L, std::lrint(c.earlier_alpha))) << 24;
    for (int32_t i = 0; i < c.line_index; ++i) {
        draw_text(&want.image, 0.3f, 396.0f + std::sin(0.5f * static_cast<float>(i) + c.phase),
                  15.0f + 25.0f * static_cast<float>(i), earlier, show_line_text(i), 1);
    }
    const int32_t n = c.line_index;
    draw_text(&want.image, c.line_scale, 396.0f + std::sin(0.5f * static_cast<float>(n) + c.phase),
              15.0f + 25.0f * static_cast<float>(n), static_cast<uint32_t>(std::lrint(c.line_alpha)) << 24,
              show_line_text(n), 1);
    EXPECT_EQ(got.pixels, want.pixels);
    EXPECT_LT(darkest_channel(got), 255);
}

// The cases cover a first line with no earlier ones, a line still shrinking, a half-way opacity in
// the middle of the list, and the last line during the fade-out.
INSTANTIATE_TEST_SUITE_P(States, TextLayout,
                         testing::Values(LayoutCase{0, 0.0f, 0.3f, 128.0f, 128.0f},
                                         LayoutCase{0, 2.1f, 2.5f, 40.5f, 128.0f},
                                         LayoutCase{4, 4.7f, 1.25f, 99.5f, 128.0f},
                                         LayoutCase{10, 6.2f, 0.3f, 12.5f, 13.5f}));

class Credits : public TextSequence {
protected:
    void SetUp() override
    {
        // The base setup must come first: it clears text_state and selects show state 1, which
        // would wipe the values and the state set below.
        TextSequence::SetUp();
        // What the presentation leaves behind.
        text_state.show_text_started = 1;
        text_state.phase = 3.0f;
        text_state.line_alpha = 99.0f;
        text_state.anchor_x = 396.0f;
        text_state.anchor_y = 15.0f;
        set_show_state(3);
    }
    static void run_credits(int32_t updates, float e)
    {
        for (int32_t i = 0; i < updates; ++i) update_credits(3, 3, e);
    }
};

TEST_F(Credits, PageOpacityRisesTo255)
{
    run_credits(16, 20.0f);
    // 320 ms at 0.4 per millisecond gives 128, counted from 0 and not from the leftover 99. The
    // phase likewise starts again from 0 instead of 3.0.
    EXPECT_EQ(text_state.line_alpha, 128.0f);
    EXPECT_FLOAT_EQ(text_state.phase, 0.32f);
    EXPECT_EQ(text_state.anchor_x, 10.0f);
    EXPECT_EQ(text_state.anchor_y, 150.0f);
    EXPECT_EQ(text_state.credits_elapsed, 320.0f);
    run_credits(16, 20.0f);
    // Another 320 ms would reach 256, so the value is clamped to 255.
    EXPECT_EQ(text_state.line_alpha, 255.0f);
    run_credits(100, 20.0f);
    EXPECT_EQ(text_state.line_alpha, 255.0f);
    // The 132 updates add up to 2640 ms, still short of the 4000 ms end.
    EXPECT_EQ(get_show_state(), 3u);
}

struct CreditsEndCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<float> steps;
    uint32_t state_after;
};

class CreditsEnd : public Credits, public testing::WithParamInterface<CreditsEndCase> {};

TEST_P(CreditsEnd, EndsOnlyAfterMoreThan4000Ms)
{
    for (float e : GetParam().steps) update_credits(3, 3, e);
    EXPECT_EQ(get_show_state(), GetParam().state_after);
}

// All the step times and their sums are exact in float, so a total of 4000.0 is truly equal to the
// limit and tells "more than" from "at least".
INSTANTIATE_TEST_SUITE_P(
    Steps, CreditsEnd,
    testing::Values(CreditsEndCase{"exactly_4000_at_once", {4000.0f}, 3},
                    CreditsEndCase{"exactly_4000_in_40_steps", std::vector<float>(40, 100.0f), 3},
                    CreditsEndCase{"just_below_then_exactly", {3999.0f, 1.0f}, 3},
                    CreditsEndCase{"just_below_then_above", {3999.0f, 1.5f}, 4},
                    CreditsEndCase{"4000_then_a_little", {4000.0f, 0.25f}, 4},
                    CreditsEndCase{"long_frame", {0.0f, 6000.0f}, 4}),
    [](const testing::TestParamInfo<CreditsEndCase>& info) { return std::string(info.param.name); });

TEST_F(Credits, KeepsAskingForTheEndInEveryLaterUpdate)
{
    run_credits(1, 4001.0f);
    EXPECT_EQ(get_show_state(), 4u);
    // Puts the state back by hand; the elapsed time remains above 4000, so even an update of 0 ms
    // asks for state 4 again.
    set_show_state(3);
    run_credits(1, 0.0f);
    EXPECT_EQ(get_show_state(), 4u);
}

TEST_F(Credits, ClearsTheShownRowsAndDrawsWhiteLines)
{
    run_credits(16, 20.0f);
    Canvas canvas(400, 304, 0x12345678u);
    EXPECT_EQ(draw_credits(&canvas.image), &canvas.image);
    int32_t inked = 0;
    for (int32_t y = 0; y < 304; ++y) {
        for (int32_t x = 0; x < 400; ++x) {
            const uint32_t p = canvas.at(x, y);
            // The canvas has four rows more than the 300 the credits clear, and these must keep
            // their fill value.
            if (y >= 300) {
                ASSERT_EQ(p, 0x12345678u) << "x " << x << " y " << y;
                continue;
            }
            // White at opacity 128 over cleared pixels: grey, with alpha bytes of 128 at most.
            ASSERT_EQ(channel(p, 16), channel(p, 0));
            ASSERT_EQ(channel(p, 8), channel(p, 0));
            ASSERT_LE(channel(p, 24), 128);
            if (p) {
                ++inked;
                // Ascenders reach 8.4 pixels above a line's y, descenders 25.2 below it.
                ASSERT_GE(y, 141) << "x " << x;
                ASSERT_LE(y, 266) << "x " << x;
            }
        }
    }
    // Cleared pixels pass every check in the loop, so a minimum of inked pixels rules out an empty
    // page.
    EXPECT_GT(inked, 500);
}

TEST_F(Credits, ClearsNoMoreThanASmallImageHolds)
{
    run_credits(1, 20.0f);
    Canvas canvas(40, 30, 0x12345678u);
    draw_credits(&canvas.image);
    // The text starts at y = 150, far below this 30-row image, so every pixel must be cleared and
    // none inked.
    for (uint32_t p : canvas.pixels) ASSERT_EQ(p, 0u);
}

// The kit's colours go where the show has black and white: the presentation lines over a white
// picture keep the presentation colour's full channels and darken the others; the credits are drawn
// in theirs.
TEST_F(TextSequence, DrawsInTheKitsColours)
{
    const TextColours kept = text_colours;
    text_colours = {0x00FF00u, 0x0000FFu};
    run(200, 25.0f);
    Canvas page(400, 304, 0xFFFFFFFFu);
    draw_show_text(&page.image);
    int32_t darkened = 0;
    for (uint32_t p : page.pixels) {
        ASSERT_EQ(channel(p, 8), 255);
        darkened += channel(p, 16) < 255;
        ASSERT_EQ(channel(p, 0), channel(p, 16));
    }
    EXPECT_GT(darkened, 200);

    text_state = TextState{};
    update_credits(3, 3, 1000.0f);
    Canvas credits(400, 304, 0x12345678u);
    draw_credits(&credits.image);
    int32_t inked = 0;
    for (int32_t i = 0; i < 400 * 300; ++i) {
        const uint32_t p = credits.pixels[static_cast<size_t>(i)];
        ASSERT_EQ(p & 0x00FFFF00u, 0u);
        inked += channel(p, 0) > 0;
    }
    EXPECT_GT(inked, 500);
    text_colours = kept;
}

}  // namespace
