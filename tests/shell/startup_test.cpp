// startup_test.cpp -- the start-up order, its two kinds of failure and the shutdown order, with
// stand-in set-up and music steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless_video.h"
#include "shell/main_window.h"
#include "shell/show_run.h"
#include "shell/timeline.h"
#include "support/shell_support.h"

namespace {

std::vector<std::string> steps_called;
std::string failing;  // the step that fails, "" for none

// What the platform looked like when a step ran.
int32_t cursor_at_build = 1;
int32_t devices_at_build = 0;
// 99 is a value the show never sets here, so finding it afterwards proves that start_music did not
// run. A fresh show state of 0 could not be told apart from a real reading.
uint32_t state_at_start_music = 99;
int32_t devices_at_shutdown = 0;
int32_t cursor_at_shutdown = 0;

Image* ended_effect(Image* image)
{
    set_show_state(4);  // the credits are over at once
    return image;
}

// A flat table: the number of scenes, then for each its entry state, update count, effect count
// with the effect pointers, and a presenter, 0 for none. Scene 0 has one effect, which jumps to
// state 4, and the empty scene entered there ends the show.
const uintptr_t SHORT_SHOW[] = {
    2,
    0, 0, 1, reinterpret_cast<uintptr_t>(ended_effect), 0,
    4, 0, 0, 0,
};

bool step(const char* name)
{
    steps_called.push_back(name);
    // Compares the text, not the pointer. An empty failing matches no step name, so everything
    // succeeds.
    return failing != name;
}

Scene* fake_build_scenes()
{
    cursor_at_build = headless_video_log()->cursor_count;
    devices_at_build = headless_video_log()->devices_alive;
    return step("build_scenes") ? build_scene_list(SHORT_SHOW) : nullptr;
}

Image* fake_image_create(int32_t width, int32_t height)
{
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 304);
    // Passes on to the real allocator because the show loop needs an actual image to hand to the
    // effects.
    return step("image_create") ? image_create(width, height) : nullptr;
}

// The bool becomes 1 for success or 0 for failure, which is how these set-up steps report.
int32_t fake_init_text() { return step("init_text"); }
int32_t fake_init_lens_columns() { return step("init_lens_columns"); }
int32_t fake_init_light_grid() { return step("init_light_grid"); }
int32_t fake_init_music() { return step("init_music"); }

int32_t fake_start_music()
{
    state_at_start_music = get_show_state();
    // The result of step is ignored, so naming this step in failing would have no effect.
    step("start_music");
    return 1;
}

uint32_t fake_song_time()
{
    // The clock stands still, so the short show has to end through its effect and not through
    // time.
    return 0;
}

int32_t fake_shutdown_music()
{
    devices_at_shutdown = headless_video_log()->devices_alive;
    cursor_at_shutdown = headless_video_log()->cursor_count;
    step("shutdown_music");
    return 1;
}

const ShowSteps FAKE_STEPS = {
    fake_build_scenes,     fake_image_create, fake_init_text,  fake_init_lens_columns, fake_init_light_grid,
    fake_init_music,       fake_start_music,  fake_song_time,  fake_shutdown_music,
};

// The order is part of the test. The first six are the steps that can fail, and LaterSetUpFailure
// relies on their positions.
const std::vector<std::string> ALL_STEPS = {"build_scenes", "image_create",   "init_text",   "init_lens_columns",
                                            "init_light_grid", "init_music", "start_music", "shutdown_music"};

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Some tests also call this directly inside a loop, to give each case a fresh platform and
        // an empty log.
        reset_shell();
        steps_called.clear();
        failing.clear();
        state_at_start_music = 99;
    }
};

TEST_F(StartupTest, NormalRunSetsUpInOrderAndShutsDownInOrder)
{
    // A leftover state, so that the 0 seen by start_music can only come from run_intro resetting
    // it.
    set_show_state(7);
    EXPECT_EQ(run_intro(platform_instance(), SW_SHOWDEFAULT, &FAKE_STEPS), 0);
    EXPECT_EQ(steps_called, ALL_STEPS);
    const HeadlessVideoLog* log = headless_video_log();
    EXPECT_EQ(cursor_at_build, -1);  // hidden once the display is up
    EXPECT_EQ(devices_at_build, 1);
    EXPECT_EQ(state_at_start_music, 0u);
    EXPECT_EQ(devices_at_shutdown, 1);  // music stops before the display goes
    EXPECT_EQ(cursor_at_shutdown, -1);
    EXPECT_EQ(log->cursor_count, 0);
    EXPECT_EQ(log->devices_alive, 0);
    EXPECT_EQ(log->windows_destroyed, 1);
    EXPECT_EQ(log->box_count, 0);
    EXPECT_EQ(log->frames_presented, 3u);  // the clear, scene 0, the terminating frame
    EXPECT_EQ(quit_requested, 1);  // the shutdown's own window destruction
}

TEST_F(StartupTest, DisplayFailureShowsTheBoxReleasesAndStartsNothing)
{
    // A refused mode is no failure: the display falls back to a window (display_test).
    for (int32_t step : {HEADLESS_STEP_CREATE, HEADLESS_STEP_COOPERATIVE_LEVEL, HEADLESS_STEP_CREATE_SURFACE,
                         HEADLESS_STEP_GET_ATTACHED}) {
        SetUp();
        headless_fail_display_step(step);
        EXPECT_EQ(run_intro(platform_instance(), SW_SHOWDEFAULT, &FAKE_STEPS), -1) << step;
        const HeadlessVideoLog* log = headless_video_log();
        ASSERT_EQ(log->box_count, 1) << step;
        EXPECT_EQ(log->boxes[0].owner, nullptr);
        EXPECT_STREQ(log->boxes[0].text, "Direct Draw init failed!\n\nNo cracktro for you.");
        EXPECT_STREQ(log->boxes[0].caption, "Direct Draw init failed");
        EXPECT_EQ(log->boxes[0].type, MB_OK);
        EXPECT_EQ(log->devices_alive, 0) << step;
        EXPECT_EQ(log->surfaces_alive, 0) << step;
        EXPECT_TRUE(steps_called.empty()) << step;
        EXPECT_EQ(log->cursor_show_calls, 0u) << step;
    }
}

TEST_F(StartupTest, MissingWindowIsADisplayFailure)
{
    headless_fail_window_create(1);
    EXPECT_EQ(run_intro(platform_instance(), SW_SHOWDEFAULT, &FAKE_STEPS), -1);
    EXPECT_EQ(headless_video_log()->box_count, 1);
    // Without a window the display gives up before its first device call, yet the user gets the
    // same box as for a device failure.
    EXPECT_EQ(headless_video_log()->call_count, 0);
    EXPECT_TRUE(steps_called.empty());
}

TEST_F(StartupTest, LaterSetUpFailureShowsTheCursorReleasesAndShowsNoBox)
{
    // Stops at 6 to leave out start_music and shutdown_music, which always return 1.
    for (size_t failing_at = 0; failing_at < 6; ++failing_at) {
        SetUp();
        failing = ALL_STEPS[failing_at];
        EXPECT_EQ(run_intro(platform_instance(), SW_SHOWDEFAULT, &FAKE_STEPS), -1) << failing;
        // Everything up to and including the failing step: for failing_at 2 that is build_scenes,
        // image_create and init_text. shutdown_music is absent even when init_music is the one
        // that failed.
        std::vector<std::string> expected(ALL_STEPS.begin(), ALL_STEPS.begin() + static_cast<long>(failing_at) + 1);
        EXPECT_EQ(steps_called, expected) << failing;  // stops at the failing step; no music started
        const HeadlessVideoLog* log = headless_video_log();
        EXPECT_EQ(log->box_count, 0) << failing;
        EXPECT_EQ(log->cursor_count, 0) << failing;
        EXPECT_EQ(log->devices_alive, 0) << failing;
        EXPECT_EQ(log->windows_destroyed, 0) << failing;  // left for the process exit
        EXPECT_EQ(state_at_start_music, 99u) << failing;
    }
}

TEST_F(StartupTest, ClosingTheWindowStillShutsEverythingDown)
{
    // Nothing ever sets state 9, so scene 0 repeats until the window closes. The table is static
    // so that the lambda below can use it without a capture, which a plain function pointer
    // requires.
    static const uintptr_t ENDLESS[] = {
        2,
        0, 0, 1, reinterpret_cast<uintptr_t>(+[](Image* image) { return image; }), 0,
        9, 0, 0, 0,
    };
    ShowSteps steps = FAKE_STEPS;
    steps.build_scenes = [] { return build_scene_list(ENDLESS); };
    // The close arrives at poll 10, counted from 0, hence the 11 polls expected below. It is a
    // normal end: the result is 0 and the music is shut down.
    headless_script_close(10);
    EXPECT_EQ(run_intro(platform_instance(), SW_SHOWDEFAULT, &steps), 0);
    const HeadlessVideoLog* log = headless_video_log();
    EXPECT_EQ(log->polls, 11u);
    EXPECT_EQ(steps_called.back(), "shutdown_music");
    EXPECT_EQ(log->cursor_count, 0);
    EXPECT_EQ(log->devices_alive, 0);
    EXPECT_EQ(log->windows_destroyed, 1);  // the shutdown's second destroy finds it gone
}

}  // namespace
