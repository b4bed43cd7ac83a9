// display_test.cpp -- display set-up order, the clear, locking with wide pitches, the busy and lost
// flips, and release after every partial set-up.
#include <gtest/gtest.h>

#include <vector>

#include "display/display.h"
#include "platform/display_device.h"
#include "platform/headless/headless_video.h"
#include "shell/frame_loop.h"
#include "shell/main_window.h"
#include "support/shell_support.h"

namespace {

std::vector<uint8_t> calls_since(int32_t start)
{
    const HeadlessVideoLog* log = headless_video_log();
    return std::vector<uint8_t>(log->calls + start, log->calls + log->call_count);
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { reset_shell(); }
    void TearDown() override { release_display(); }
};

TEST_F(DisplayTest, SetUpOrderArgumentsAndTheClearedFirstFrame)
{
    std::vector<CapturedFrame>& frames = capture_frames();
    ASSERT_TRUE(open_display());
    const HeadlessVideoLog* log = headless_video_log();
    EXPECT_EQ(calls_since(0),
              (std::vector<uint8_t>{HEADLESS_CALL_CREATE, HEADLESS_CALL_COOPERATIVE_LEVEL, HEADLESS_CALL_SET_MODE,
                                    HEADLESS_CALL_CREATE_SURFACE, HEADLESS_CALL_GET_ATTACHED, HEADLESS_CALL_LOCK,
                                    HEADLESS_CALL_UNLOCK, HEADLESS_CALL_FLIP}));
    EXPECT_EQ(log->cooperative_window, main_window);
    EXPECT_EQ(log->cooperative_flags, 0x13u);
    EXPECT_EQ(log->mode_width, 400u);
    EXPECT_EQ(log->mode_height, 300u);
    EXPECT_EQ(log->mode_bits, 32u);
    EXPECT_EQ(log->surface_flags, 0x21u);
    EXPECT_EQ(log->surface_caps, 0x218u);
    EXPECT_EQ(log->surface_back_buffers, 1u);
    EXPECT_EQ(log->attached_caps, 0x4u);
    EXPECT_EQ(log->lock_flags, 0x21u);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].pixels, std::vector<uint32_t>(400 * 300, 0));
}

TEST_F(DisplayTest, MissingWindowFailsBeforeCreatingAnything)
{
    headless_fail_window_create(1);
    create_main_window(platform_instance(), SW_SHOWDEFAULT);
    EXPECT_EQ(main_window, nullptr);
    EXPECT_EQ(init_display(main_window), 0);
    EXPECT_EQ(headless_video_log()->call_count, 0);
}

TEST_F(DisplayTest, WidePitchTouchesOnlyTheRowsPixels)
{
    headless_set_pitch(1600 + 256);
    std::vector<CapturedFrame>& frames = capture_frames();
    ASSERT_TRUE(open_display());
    Image* image = image_create(400, 304);
    for (int32_t i = 0; i < 400 * 304; ++i) image->pixels[i] = 0x00010000u * static_cast<uint32_t>(i / 400) + i % 400;
    SurfaceView view;
    present_copy(&view, image);
    EXPECT_EQ(view.pitch, 1856);
    ASSERT_EQ(frames.size(), 2u);
    for (const CapturedFrame& frame : frames) {
        EXPECT_EQ(frame.pitch, 1856);
        EXPECT_TRUE(frame.padding_untouched) << "frame " << frame.number;
    }
    EXPECT_EQ(frames[0].pixels, std::vector<uint32_t>(400 * 300, 0));
    EXPECT_EQ(frames[1].pixels, std::vector<uint32_t>(image->pixels, image->pixels + 400 * 300));
}

TEST_F(DisplayTest, SetUpSucceedsWithoutClearingWhenTheLockFails)
{
    headless_fail_locks(1);
    ASSERT_TRUE(open_display());
    EXPECT_EQ(headless_video_log()->flips, 0u);
    EXPECT_EQ(headless_video_log()->failed_locks, 1u);
}

TEST_F(DisplayTest, BusyFlipIsRetriedUntilAcceptedAndShownOnce)
{
    ASSERT_TRUE(open_display());
    SurfaceView view;
    ASSERT_EQ(lock_draw_surface(&view), 1);
    headless_flip_busy(5);
    uint32_t flips = headless_video_log()->flips;
    uint32_t shown = headless_video_log()->frames_presented;
    EXPECT_EQ(unlock_and_present(), 1);
    EXPECT_EQ(headless_video_log()->flips - flips, 6u);
    EXPECT_EQ(headless_video_log()->frames_presented - shown, 1u);
    EXPECT_EQ(headless_video_log()->restores, 0u);
}

TEST_F(DisplayTest, LostSurfaceIsRestoredTheFrameDroppedAndReportedShown)
{
    ASSERT_TRUE(open_display());
    std::vector<CapturedFrame>& frames = capture_frames();
    Image* image = make_image(400, 304, 0x00ABCDEFu);
    SurfaceView view;
    headless_flip_lost(1);
    int32_t start = headless_video_log()->call_count;
    ASSERT_EQ(lock_draw_surface(&view), 1);
    EXPECT_EQ(unlock_and_present(), 1);
    EXPECT_EQ(calls_since(start), (std::vector<uint8_t>{HEADLESS_CALL_LOCK, HEADLESS_CALL_UNLOCK, HEADLESS_CALL_FLIP,
                                                        HEADLESS_CALL_RESTORE}));
    EXPECT_TRUE(frames.empty());
    present_copy(&view, image);  // the next frame is shown again
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].pixels[0], 0x00ABCDEFu);
}

TEST_F(DisplayTest, OtherFlipErrorsAreNotRetried)
{
    ASSERT_TRUE(open_display());
    SurfaceView view;
    ASSERT_EQ(lock_draw_surface(&view), 1);
    headless_flip_error(3);
    uint32_t flips = headless_video_log()->flips;
    EXPECT_EQ(unlock_and_present(), 1);
    EXPECT_EQ(headless_video_log()->flips - flips, 1u);
    EXPECT_EQ(headless_video_log()->restores, 0u);
}

TEST_F(DisplayTest, FailedUnlockShowsNothing)
{
    ASSERT_TRUE(open_display());
    uint32_t flips = headless_video_log()->flips;
    EXPECT_EQ(unlock_and_present(), 0);  // nothing was locked
    EXPECT_EQ(headless_video_log()->flips, flips);
}

TEST_F(DisplayTest, FailedLockSkipsTheFrame)
{
    ASSERT_TRUE(open_display());
    Image* image = make_image(400, 304, 1);
    headless_fail_locks(1);
    uint32_t shown = headless_video_log()->frames_presented;
    SurfaceView view;
    present_copy(&view, image);
    EXPECT_EQ(headless_video_log()->frames_presented, shown);
    EXPECT_EQ(headless_video_log()->protocol_errors, 0u);
    present_copy(&view, image);
    EXPECT_EQ(headless_video_log()->frames_presented, shown + 1);
}

TEST_F(DisplayTest, ReleaseAfterEveryPartialSetUpReleasesWhatExists)
{
    struct Case {
        int32_t failing_step;
        bool opens;
        std::vector<uint8_t> releases;
    } cases[] = {
        {HEADLESS_STEP_CREATE, false, {}},
        {HEADLESS_STEP_COOPERATIVE_LEVEL, false, {HEADLESS_CALL_RELEASE_DEVICE}},
        // No mode at all: the windowed display.
        {HEADLESS_STEP_SET_MODE,
         true,
         {HEADLESS_CALL_RELEASE_OFFSCREEN, HEADLESS_CALL_RELEASE_PRIMARY, HEADLESS_CALL_RELEASE_CLIPPER,
          HEADLESS_CALL_RELEASE_DEVICE}},
        {HEADLESS_STEP_CREATE_SURFACE, false, {HEADLESS_CALL_RELEASE_DEVICE}},
        {HEADLESS_STEP_GET_ATTACHED, false, {HEADLESS_CALL_RELEASE_PRIMARY, HEADLESS_CALL_RELEASE_DEVICE}},
        {HEADLESS_STEP_NONE,
         true,
         {HEADLESS_CALL_RELEASE_BACK, HEADLESS_CALL_RELEASE_PRIMARY, HEADLESS_CALL_RELEASE_DEVICE}},
    };
    for (const Case& c : cases) {
        reset_shell();
        headless_fail_display_step(c.failing_step);
        EXPECT_EQ(open_display(), c.opens) << c.failing_step;
        int32_t start = headless_video_log()->call_count;
        release_display();
        EXPECT_EQ(calls_since(start), c.releases) << c.failing_step;
        EXPECT_EQ(headless_video_log()->devices_alive, 0) << c.failing_step;
        EXPECT_EQ(headless_video_log()->surfaces_alive, 0) << c.failing_step;
        EXPECT_EQ(headless_video_log()->clippers_alive, 0) << c.failing_step;
        start = headless_video_log()->call_count;
        release_display();  // a second release finds nothing
        EXPECT_EQ(headless_video_log()->call_count, start) << c.failing_step;
    }
}

}  // namespace
