// display_pacing_test.cpp -- at most one frame per refresh where the flip does not wait for the
// display, nothing added where it does: the pacer's rule over timelines of present returns, and the
// display presenting on the headless backend's virtual clock, full screen and windowed.
#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "display/frame_pacing.h"
#include "platform/clock.h"
#include "platform/headless/headless_clock.h"
#include "platform/headless/headless_video.h"
#include "shell/main_window.h"
#include "support/shell_support.h"

namespace {

struct PacerCase {
    const char* name;
    uint32_t hz;
    std::vector<uint64_t> returns;  // when each present came back, microseconds
    std::vector<uint64_t> waits;  // what the pacer answers after each (0: no wait)
};

const PacerCase PACER_CASES[] = {
    // A display that holds each flip until its blank: returns a refresh apart, with jitter.
    {"flips_wait", 60, {1000, 17700, 34300, 50900, 67800}, {0, 0, 0, 0, 0}},
    // Flips that come back at once after 3 ms of drawing: from the second frame on, each waits for
    // the next refresh, counted from the end of the wait before.
    {"flips_return_at_once", 60, {3000, 6000, 22666, 39332}, {0, 19666, 36332, 52998}},
    // The same at 75 Hz.
    {"flips_return_at_once_75hz", 75, {2000, 4000}, {0, 15333}},
    // A display that cannot tell its rate is taken as 60 Hz.
    {"unknown_rate", 0, {2000, 4000}, {0, 18666}},
    // Frames that take longer than a refresh are not held back, and pacing starts again after them.
    {"slow_frames", 60, {20000, 45000, 70000, 73000}, {0, 0, 0, 86666}},
    // A frame whose drawing takes more than half a refresh is not held back either.
    {"frame_over_half_a_refresh", 60, {3000, 13000}, {0, 0}},
    // A wake-up later than half a refresh starts the count again instead of waiting twice.
    {"overslept_wait", 60, {3000, 6000, 53000, 56000}, {0, 19666, 0, 69666}},
};

class PacerRule : public ::testing::TestWithParam<PacerCase> {};

TEST_P(PacerRule, WaitsOnlyWhereThePresentCameBackEarly)
{
    const PacerCase& c = GetParam();
    FramePacer pacer = frame_pacer_begin(c.hz);
    std::vector<uint64_t> waits;
    for (uint64_t now : c.returns) waits.push_back(frame_pacer_wait_until(&pacer, now));
    EXPECT_EQ(waits, c.waits);
}

INSTANTIATE_TEST_SUITE_P(Timelines, PacerRule, ::testing::ValuesIn(PACER_CASES),
                         [](const ::testing::TestParamInfo<PacerCase>& info) { return std::string(info.param.name); });

class DisplayPacingTest : public ::testing::Test {
protected:
    void SetUp() override { reset_shell(); }
    void TearDown() override { release_display(); }

    // Draws and presents frames, each taking draw_us of the virtual clock; returns the clock after
    // the last and fills the times of each present's end.
    uint64_t present_frames(int32_t frames, uint64_t draw_us, std::vector<uint64_t>* ends = nullptr)
    {
        Image* image = make_image(400, 304, 0x00336699u);
        SurfaceView view;
        for (int32_t i = 0; i < frames; ++i) {
            headless_clock_advance(draw_us);
            EXPECT_EQ(lock_draw_surface(&view), 1);
            for (int32_t y = 0; y < 300; ++y)
                for (int32_t x = 0; x < 400; ++x) view.pixels[y * (view.pitch / 4) + x] = image->pixels[y * 400 + x];
            EXPECT_EQ(unlock_and_present(), 1);
            if (ends) ends->push_back(clock_microseconds());
        }
        return clock_microseconds();
    }
};

TEST_F(DisplayPacingTest, FlipsThatWaitAreNotHeldBack)
{
    ASSERT_TRUE(open_display());
    uint64_t start = clock_microseconds();
    uint32_t shown = headless_video_log()->frames_presented;
    uint64_t end = present_frames(120, 3000);
    EXPECT_EQ(headless_clock_waits(), 0u);
    EXPECT_EQ(headless_video_log()->frames_presented - shown, 120u);
    EXPECT_EQ((end - start) / 16666, 120u);  // one refresh per frame, as the display holds them
}

// As under Wine: the flip comes back at once. 121 frames of 3 ms take two seconds, not 0.36 s.
TEST_F(DisplayPacingTest, FlipsThatReturnAtOnceAreHeldToTheRefresh)
{
    headless_set_flips_wait(0);
    ASSERT_TRUE(open_display());
    std::vector<uint64_t> ends;
    uint32_t shown = headless_video_log()->frames_presented;
    present_frames(121, 3000, &ends);
    EXPECT_EQ(headless_video_log()->frames_presented - shown, 121u);
    EXPECT_EQ(headless_clock_waits(), 120u);
    EXPECT_EQ(ends.back() - ends.front(), 120u * 16666u);
    for (size_t i = 2; i < ends.size(); ++i) EXPECT_EQ(ends[i] - ends[i - 1], 16666u) << "frame " << i;
}

TEST_F(DisplayPacingTest, TheDisplaysOwnRateIsUsedAndAnUnknownOneIsTakenAs60Hz)
{
    struct Case {
        uint32_t reported_hz;
        uint64_t frame_us;
    };
    for (const Case& c : {Case{75, 13333}, Case{0, 16666}}) {
        release_display();
        reset_shell();
        headless_set_flips_wait(0);
        headless_set_refresh_rate(c.reported_hz);
        ASSERT_TRUE(open_display()) << c.reported_hz << " Hz";
        std::vector<uint64_t> ends;
        present_frames(11, 2000, &ends);
        EXPECT_EQ(ends.back() - ends.front(), 10u * c.frame_us) << c.reported_hz << " Hz";
    }
}

// The windowed display blits and waits for the blank; where that wait returns at once (as under
// Wine) the loop is held to the refresh the same way, and where it waits nothing is added.
TEST_F(DisplayPacingTest, WindowedPresentsAreHeldWhereTheBlankWaitReturnsAtOnce)
{
    headless_refuse_exclusive(1);
    headless_set_flips_wait(0);
    ASSERT_TRUE(open_display());
    std::vector<uint64_t> ends;
    present_frames(11, 4000, &ends);
    ASSERT_EQ(headless_video_log()->blts, 11u);
    EXPECT_EQ(ends.back() - ends.front(), 10u * 16666u);
    EXPECT_EQ(headless_clock_waits(), 10u);
}

TEST_F(DisplayPacingTest, WindowedPresentsWhoseBlankWaitWaitsAreNotHeldBack)
{
    headless_refuse_exclusive(1);
    ASSERT_TRUE(open_display());
    uint64_t start = clock_microseconds();
    uint64_t end = present_frames(30, 4000);
    ASSERT_EQ(headless_video_log()->blts, 30u);
    EXPECT_EQ(headless_clock_waits(), 0u);
    EXPECT_EQ((end - start) / 16666, 30u);
}

}  // namespace
