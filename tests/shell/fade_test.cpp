// fade_test.cpp -- the fade rates and limits, the entry reset and the fading presenter's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/headless/headless_video.h"
#include "shell/fade.h"
#include "shell/timeline.h"
#include "support/shell_support.h"

namespace {

// Checks the fade updates as plain arithmetic on fade_level and the show state, then the fading
// presenter on real headless frames. The update tests set both globals by hand, call one update
// and compare exactly. PresentFadedTest adds an open display, and present_at sets the level,
// presents one image and hands back the captured frame. The expected pixels come from faded, whose
// factor is the rounded level plus 2. There is no tear-down: an open display is released by the
// next reset_shell.
class FadeTest : public ::testing::Test {
protected:
    void SetUp() override { reset_shell(); }
};

TEST_F(FadeTest, FadeInRisesAtTheRateAndCompletesOnlyPast255)
{
    // The rate is 0.024 per unit of elapsed time, so 1000 units add about 24. From 254 that gives
    // 278, which is clamped to 255 and moves the state on. The expected level repeats the float
    // expression because the comparison is exact and 0.024f is not exactly representable.
    struct Case {
        float start, elapsed, level;
        uint32_t state;
    } cases[] = {
        {0.0f, 1000.0f, 0.0f + 1000.0f * 0.024f, 0},
        {100.0f, 0.0f, 100.0f, 0},  // no time, no change
        {255.0f, 0.0f, 255.0f, 0},  // exactly 255 does not complete
        {254.0f, 1000.0f, 255.0f, 1},  // passes 255: clamped, complete
        {0.0f, 60000.0f, 255.0f, 1},  // one long first frame
    };
    for (const Case& c : cases) {
        set_show_state(0);
        fade_level = c.start;
        update_fade_in(0, 0, c.elapsed);
        EXPECT_EQ(fade_level, c.level) << c.start << " + " << c.elapsed;
        EXPECT_EQ(get_show_state(), c.state) << c.start << " + " << c.elapsed;
    }
}

TEST_F(FadeTest, FadesLandingExactlyOnTheirLimitDoNotComplete)
{
    float step = 1000.0f * 0.024f;
    // Float rounding could miss the limit by a tiny amount, so the test first proves that 231 + 24
    // and 24 - 24 land exactly on it. Without that, a passing result would say nothing about the
    // boundary.
    ASSERT_EQ((255.0f - step) + step, 255.0f);
    ASSERT_EQ(step - step, 0.0f);
    fade_level = 255.0f - step;
    update_fade_in(0, 0, 1000.0f);
    EXPECT_EQ(fade_level, 255.0f);
    EXPECT_EQ(get_show_state(), 0u);
    set_show_state(2);
    fade_level = step;
    update_fade_out(2, 2, 1000.0f);
    EXPECT_EQ(fade_level, 0.0f);
    EXPECT_EQ(get_show_state(), 2u);
}

TEST_F(FadeTest, FadeOutFallsAtTheRateAndCompletesOnlyBelow0)
{
    // The mirror of the fade-in: 1 - 24 is below zero, so the level is clamped to 0 and the state
    // goes from 2 to 3, while landing on 0 itself leaves the state at 2.
    struct Case {
        float start, elapsed, level;
        uint32_t state;
    } cases[] = {
        {255.0f, 1000.0f, 255.0f - 1000.0f * 0.024f, 2},
        {100.0f, 0.0f, 100.0f, 2},
        {0.0f, 0.0f, 0.0f, 2},  // exactly 0 does not complete
        {1.0f, 1000.0f, 0.0f, 3},
        {255.0f, 60000.0f, 0.0f, 3},
    };
    for (const Case& c : cases) {
        set_show_state(2);
        fade_level = c.start;
        update_fade_out(2, 2, c.elapsed);
        EXPECT_EQ(fade_level, c.level) << c.start << " - " << c.elapsed;
        EXPECT_EQ(get_show_state(), c.state) << c.start << " - " << c.elapsed;
    }
}

TEST_F(FadeTest, ResetOnEntrySetsFullBrightnessOncePerEntryState)
{
    fade_level = 100.0f;
    // reset_shell left last_entered_state at -1, so state 2 counts as newly entered. The 50 units
    // of elapsed time don't lower the level, which becomes exactly 255.
    reset_fade_on_entry(2, 2, 50.0f);
    EXPECT_EQ(fade_level, 255.0f);
    EXPECT_EQ(last_entered_state, 2.0f);
    fade_level = 30.0f;
    reset_fade_on_entry(2, 2, 50.0f);
    EXPECT_EQ(fade_level, 30.0f);  // same scene: untouched
    reset_fade_on_entry(3, 3, 0.0f);
    EXPECT_EQ(fade_level, 255.0f);
}

// The plain per-pixel scaling of one channel set, as the presenter must produce it.
uint32_t faded(uint32_t pixel, uint32_t factor)
{
    // The product is taken before the shift. With the largest factor, 255 * 257 = 65535, and the
    // shift gives 255, so a channel never spills into its neighbour. The top byte of the pixel is
    // dropped.
    uint32_t red = ((pixel >> 16) & 0xFF) * factor >> 8;
    uint32_t green = ((pixel >> 8) & 0xFF) * factor >> 8;
    uint32_t blue = (pixel & 0xFF) * factor >> 8;
    return red << 16 | green << 8 | blue;
}

class PresentFadedTest : public FadeTest {
protected:
    void SetUp() override
    {
        // The override replaces the base set-up, so it has to call it; opening the display first
        // would be undone by the reset.
        FadeTest::SetUp();
        ASSERT_TRUE(open_display());
    }

    // Presents the image at a level; returns the shown frame.
    CapturedFrame present_at(Image* image, float level)
    {
        std::vector<CapturedFrame>& frames = capture_frames();
        // Drops frames from earlier calls, so the size check below counts this presentation alone.
        frames.clear();
        fade_level = level;
        SurfaceView view;
        EXPECT_EQ(present_faded(&view, image), 1);
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? CapturedFrame{} : frames[0];
    }
};

TEST_F(PresentFadedTest, WhiteWithGarbageTopByteAtFullAndZeroLevel)
{
    Image* white = make_image(400, 304, 0xFFFFFFFFu);
    EXPECT_EQ(present_at(white, 255.0f).pixels[0], 0x00FFFFFFu);
    // Level 0 is not black: the factor is 2, and 255 * 2 >> 8 = 1 in each channel.
    EXPECT_EQ(present_at(white, 0.0f).pixels[0], 0x00010101u);
}

TEST_F(PresentFadedTest, LevelRoundsHalfToEvenOncePerFrame)
{
    struct Case {
        float level;
        uint32_t factor;
    } cases[] = {{127.5f, 130}, {128.5f, 130}, {129.5f, 132}, {0.4f, 2}, {254.6f, 257}, {100.49f, 102}};
    Image* grey = make_image(400, 304, 0x00FF80C0u);
    for (const Case& c : cases) {
        EXPECT_EQ(present_at(grey, c.level).pixels[1234], faded(0x00FF80C0u, c.factor)) << c.level;
    }
}

TEST_F(PresentFadedTest, MatchesThePlainScalingOnEveryPixelAndRow)
{
    Image* image = image_create(400, 304);
    // A fixed seed gives the same pixels on every run, with random top bytes that the presenter
    // has to discard.
    std::mt19937 random(7);
    for (int32_t i = 0; i < 400 * 304; ++i) image->pixels[i] = static_cast<uint32_t>(random());
    for (float level : {0.0f, 37.3f, 200.0f, 255.0f}) {
        uint32_t factor = static_cast<uint32_t>(std::nearbyint(level)) + 2;
        CapturedFrame frame = present_at(image, level);
        ASSERT_EQ(frame.pixels.size(), 400u * 300u);
        // Mismatches are counted so that a broken presenter gives one failure per level instead of
        // up to 120,000.
        int32_t wrong = 0;
        for (int32_t i = 0; i < 400 * 300; ++i) wrong += frame.pixels[i] != faded(image->pixels[i], factor);
        EXPECT_EQ(wrong, 0) << level;
    }
}

TEST_F(PresentFadedTest, WidePitchRowsAreWrittenPitchApartAndPaddingIsLeft)
{
    // The fixture has already opened a display with the default pitch, so it is released and a new
    // one opened after the pitch is set.
    reset_shell();
    headless_set_pitch(2048);
    ASSERT_TRUE(open_display());
    Image* image = image_create(400, 304);
    for (int32_t i = 0; i < 400 * 304; ++i) image->pixels[i] = static_cast<uint32_t>(i);
    CapturedFrame frame = present_at(image, 255.0f);
    EXPECT_EQ(frame.pitch, 2048);
    EXPECT_TRUE(frame.padding_untouched);
    // The last visible pixel holds 119999, or 0x0001D4BF. Factor 257 leaves every channel value as
    // it was, so the pixel shows its own index and a wrong row offset would be noticed.
    EXPECT_EQ(frame.pixels[299 * 400 + 399], faded(299 * 400 + 399, 257));
}

TEST_F(PresentFadedTest, FailedLockPresentsNothingAndStillReturns1)
{
    Image* image = make_image(400, 304, 0x00FFFFFFu);
    uint32_t presented = headless_video_log()->frames_presented;
    headless_fail_locks(1);
    SurfaceView view;
    EXPECT_EQ(present_faded(&view, image), 1);
    EXPECT_EQ(headless_video_log()->frames_presented, presented);
    // Up to here each flip has presented one frame, so equal counts mean that the failed lock led
    // to no flip at all.
    EXPECT_EQ(headless_video_log()->flips, presented);
    EXPECT_EQ(headless_video_log()->protocol_errors, 0u);
}

}  // namespace
