// timeline_test.cpp -- the scene list, the advance and termination rules and the frame loop's order.
#include <gtest/gtest.h>

#include <vector>

#include "platform/headless/headless_video.h"
#include "shell/fade.h"
#include "shell/frame_loop.h"
#include "shell/main_window.h"
#include "shell/timeline.h"
#include "support/shell_support.h"

namespace {

// Drives the frame loop over hand-built scene tables, with recording callbacks beside the real
// fade ones, and checks what they saw. A test flattens its scenes into a vector of words,
// build_scene_list turns that into scenes, and run plays them against a scripted clock and
// scripted key or close events. The callbacks are plain functions, so their records and settings
// live in globals that SetUp clears. Within a frame the order is poll, scene step, updates,
// effects, present, and the expected counts depend on it.
struct UpdateCall {
    uint32_t frame;  // the frame loop's poll count when the update ran
    // The state as the loop passed it in, which can lag behind get_show_state() when an earlier
    // update of the same frame changed it.
    uint32_t state;
    int32_t entry;
    // Milliseconds since the previous frame's clock reading; the first frame measures from 0.
    float elapsed;
};

std::vector<UpdateCall> updates_seen;
std::vector<Image*> effect_inputs;
std::vector<Image*> presented_images;
std::vector<float> fade_levels_seen;
// When set, record_effect returns this image instead of its input; null makes it pass the input
// through.
Image* effect_output = nullptr;
// Counts down in record_effect and requests the quit on reaching 0; -1 sets no limit.
int32_t effect_calls_until_quit = -1;

std::vector<uint32_t> clock_times;
size_t clock_reads = 0;

// Returns the scripted times in order and then repeats the last one, so a loop that runs longer
// than the script sees time stand still. With {40, 63} the reads give 40, 63, 63. Without a script
// the time is 0. The read count goes on rising past the end of the list.
uint32_t scripted_clock()
{
    uint32_t time = clock_times.empty() ? 0 : clock_times[std::min(clock_reads, clock_times.size() - 1)];
    ++clock_reads;
    return time;
}

void record_update(uint32_t state, int32_t entry, float elapsed)
{
    // The loop polls before it runs updates, so subtracting one numbers the frames from 0, as the
    // scripted key events do.
    updates_seen.push_back({headless_video_log()->polls - 1, state, entry, elapsed});
}

void raise_state_to_1(uint32_t, int32_t, float)
{
    set_show_state(1);
}

// Records the level as left by the updates listed before it, so its place in the scene's update
// list decides what it sees.
void record_fade_level(uint32_t, int32_t, float)
{
    fade_levels_seen.push_back(fade_level);
}

Image* record_effect(Image* image)
{
    effect_inputs.push_back(image);
    // The quit is raised in the middle of a frame, and that frame is still presented. With a count
    // of 3 the third effect call raises it, which gives three frames when the scene has one
    // recording effect.
    if (effect_calls_until_quit > 0 && --effect_calls_until_quit == 0) quit_requested = 1;
    return effect_output ? effect_output : image;
}

Image* paint_effect(Image* image)
{
    effect_inputs.push_back(image);
    // The colour depends on the number of effect calls so far, so two runs of the painter can't
    // leave equal pixels: the first call paints 0x00123457, the second 0x00123458.
    for (int32_t i = 0; i < image->width * image->height; ++i) image->pixels[i] = 0x00123456u + static_cast<uint32_t>(effect_inputs.size());
    return image;
}

int32_t record_present(SurfaceView* view, Image* image)
{
    presented_images.push_back(image);
    // Passes on to the plain copy, so the display still receives the frame and its counters stay
    // true.
    return present_copy(view, image);
}

// Turns a callback of whichever signature into a table word; build_scene_list gives it back its
// type from its position, so a function in the wrong slot compiles without complaint.
template <typename Fn>
uintptr_t word(Fn fn)
{
    return reinterpret_cast<uintptr_t>(fn);
}

uintptr_t entry(int32_t state)
{
    // Goes through intptr_t so that a negative state is sign-extended to the full word width.
    return static_cast<uintptr_t>(static_cast<intptr_t>(state));
}

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The shell's state is global and outlives a test, so it is reset before the display is
        // opened on top of it.
        reset_shell();
        updates_seen.clear();
        effect_inputs.clear();
        presented_images.clear();
        fade_levels_seen.clear();
        effect_output = nullptr;
        effect_calls_until_quit = -1;
        clock_times.clear();
        clock_reads = 0;
        // A fatal failure here keeps the test body from running, so the tests can rely on an open
        // display.
        ASSERT_TRUE(open_display());
        frame_image = make_image(400, 304, 0x00808080u);
    }

    // Runs the loop over the table's scenes; returns the number of frames it ran.
    uint32_t run(const std::vector<uintptr_t>& table)
    {
        Scene* scenes = build_scene_list(table.data());
        // A fatal assertion needs a function returning void, so this one only records the failure.
        EXPECT_NE(scenes, nullptr);
        // The poll count keeps growing across runs, so the difference gives this run's frames even
        // when a test calls run twice.
        uint32_t polls_before = headless_video_log()->polls;
        run_frame_loop(scenes, frame_image, scripted_clock);
        return headless_video_log()->polls - polls_before;
    }

    std::vector<int32_t> entries_per_update() const
    {
        std::vector<int32_t> entries;
        for (const UpdateCall& call : updates_seen) entries.push_back(call.entry);
        return entries;
    }

    Image* frame_image = nullptr;
};

TEST_F(TimelineTest, BuildsScenesInTableOrder)
{
    // The first word is the number of scenes. A scene is then its entry state, an update count
    // with that many functions, an effect count with that many functions, and a presenter or 0. A
    // count of 0 is followed directly by the next field, so the last scene takes just four words.
    std::vector<uintptr_t> table = {
        3,
        entry(0), 2, word(record_update), word(raise_state_to_1), 1, word(record_effect), word(record_present),
        entry(1), 0, 2, word(paint_effect), word(record_effect), 0,
        entry(7), 0, 0, 0,
    };
    Scene* scenes = build_scene_list(table.data());
    ASSERT_NE(scenes, nullptr);
    EXPECT_EQ(scenes[0].entry_state, 0);
    ASSERT_EQ(scenes[0].update_count, 2u);
    EXPECT_EQ(scenes[0].updates[0], record_update);
    EXPECT_EQ(scenes[0].updates[1], raise_state_to_1);
    ASSERT_EQ(scenes[0].effect_count, 1u);
    EXPECT_EQ(scenes[0].effects[0], record_effect);
    EXPECT_EQ(scenes[0].present, record_present);

    EXPECT_EQ(scenes[1].entry_state, 1);
    EXPECT_EQ(scenes[1].update_count, 0u);
    // An empty list becomes a null pointer, so the count has to be checked before the list is
    // read.
    EXPECT_EQ(scenes[1].updates, nullptr);
    ASSERT_EQ(scenes[1].effect_count, 2u);
    EXPECT_EQ(scenes[1].effects[0], paint_effect);
    EXPECT_EQ(scenes[1].effects[1], record_effect);
    EXPECT_EQ(scenes[1].present, nullptr);

    EXPECT_EQ(scenes[2].entry_state, 7);
    EXPECT_EQ(scenes[2].update_count, 0u);
    EXPECT_EQ(scenes[2].effect_count, 0u);
    EXPECT_EQ(scenes[2].updates, nullptr);
    EXPECT_EQ(scenes[2].effects, nullptr);
    EXPECT_EQ(scenes[2].present, nullptr);
}

TEST(AdvanceScene, StepsOnlyWhenTheStateReachesTheNextEntryAsUnsigned)
{
    // A local variable serves as a one-element effect list. Both scenes need an effect, because a
    // scene without one is terminating and would never be stepped past.
    EffectFn effect = record_effect;
    struct Case {
        int32_t next_entry;
        uint32_t state;
        bool steps;
    } cases[] = {
        {1, 0, false}, {1, 1, true}, {1, 4, true}, {3, 2, false},
        {-1, 4, false},  // 0xFFFFFFFF as unsigned: out of reach of every real state
        {-1, 0xFFFFFFFFu, true},
    };
    for (const Case& c : cases) {
        Scene scenes[2] = {{0, 0, nullptr, 1, &effect, nullptr}, {c.next_entry, 0, nullptr, 1, &effect, nullptr}};
        EXPECT_EQ(advance_scene(&scenes[0], c.state), c.steps ? &scenes[1] : &scenes[0])
            << "next entry " << c.next_entry << ", state " << c.state;
    }
}

TEST(AdvanceScene, NeverLooksPastTheTerminatingScene)
{
    // Only one record: the next one must not be read.
    Scene* terminating = new Scene{4, 0, nullptr, 0, nullptr, nullptr};
    // The largest state reaches any entry as unsigned, so only the effect count of 0 can hold the
    // scene back. The record has its own allocation, which puts a read of the following one out of
    // bounds.
    EXPECT_EQ(advance_scene(terminating, 0xFFFFFFFFu), terminating);
    delete terminating;
}

TEST_F(TimelineTest, TakesOneStepPerFrameWhenTheStateJumpsAhead)
{
    std::vector<uintptr_t> table = {5};
    for (int32_t s = 0; s < 4; ++s) {
        table.insert(table.end(), {entry(s), 1, word(record_update), 1, word(record_effect), 0});
    }
    table.insert(table.end(), {entry(4), 0, 0, 0});
    // The state is already 4 before the first frame. Frame 0 steps from scene 0 to 1, frames 1 and
    // 2 go on to 2 and 3, and frame 3 reaches the terminating scene 4. Scene 0 therefore never
    // runs its update, and four frames give three recorded entries.
    set_show_state(4);
    EXPECT_EQ(run(table), 4u);
    EXPECT_EQ(entries_per_update(), (std::vector<int32_t>{1, 2, 3}));
    // Set-up clear plus one presentation per frame, the terminating frame included.
    EXPECT_EQ(headless_video_log()->frames_presented, 5u);
}

TEST_F(TimelineTest, StateSetByAnUpdateIsFirstSeenNextFrame)
{
    std::vector<uintptr_t> table = {
        3,
        entry(0), 2, word(raise_state_to_1), word(record_update), 1, word(record_effect), 0,
        entry(1), 1, word(record_update), 1, word(record_effect), 0,
        entry(9), 0, 0, 0,
    };
    effect_calls_until_quit = 2;
    EXPECT_EQ(run(table), 2u);
    ASSERT_EQ(updates_seen.size(), 2u);
    EXPECT_EQ(updates_seen[0].state, 0u);  // same frame as the raise: the old state
    EXPECT_EQ(updates_seen[0].entry, 0);
    EXPECT_EQ(updates_seen[1].state, 1u);
    EXPECT_EQ(updates_seen[1].entry, 1);
}

TEST_F(TimelineTest, EscapeDuringFadeInSpendsOneFrameInScene1ThenFadesOutFromFull)
{
    std::vector<uintptr_t> table = {
        4,
        entry(0), 2, word(update_fade_in), word(record_update), 1, word(record_effect), word(present_faded),
        entry(1), 1, word(record_update), 1, word(record_effect), 0,
        entry(2), 4, word(reset_fade_on_entry), word(update_fade_out), word(record_fade_level), word(record_update), 1,
        word(record_effect), word(present_faded),
        entry(3), 0, 0, 0,
    };
    // Readings 100 ms apart make the first frame's elapsed time 100 as well, since it measures
    // from 0. At 0.024 per millisecond a frame moves the fade by 2.4.
    clock_times = {100, 200, 300, 400, 500, 600, 700};
    std::vector<CapturedFrame>& frames = capture_frames();
    // The Escape at poll 2 sets state 2, but a frame takes one step only: frame 2 runs scene 1 and
    // frame 3 enters scene 2. The Escape at poll 5 requests the quit, and frame 5 is still
    // completed.
    headless_script_key_down(2, VK_ESCAPE, 0);
    headless_script_key_down(5, VK_ESCAPE, 0);
    EXPECT_EQ(run(table), 6u);
    EXPECT_EQ(entries_per_update(), (std::vector<int32_t>{0, 0, 1, 2, 2, 2}));
    // The fade-in had reached 4.8; the fade-out starts again from 255, lowered by this frame's 100 ms.
    ASSERT_EQ(fade_levels_seen.size(), 3u);
    EXPECT_FLOAT_EQ(fade_levels_seen[0], 255.0f - 100.0f * 0.024f);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[2].pixels[0], 0x00808080u);  // scene 1: copied at full brightness
    EXPECT_LT(frames[1].pixels[0] & 0xFF, 0x08u);  // scene 0: nearly black
    EXPECT_EQ(frames[3].pixels[0] & 0xFF, (0x80u * 255u) >> 8);  // level 252.6 rounds to 253: factor 255
    EXPECT_EQ(get_show_state(), 2u);
}

TEST_F(TimelineTest, FadeInEndingThenEscapeStepsThroughScenes1And2InConsecutiveFrames)
{
    std::vector<uintptr_t> table = {
        4,
        entry(0), 2, word(update_fade_in), word(record_update), 1, word(record_effect), word(present_faded),
        entry(1), 1, word(record_update), 1, word(record_effect), 0,
        entry(2), 3, word(reset_fade_on_entry), word(update_fade_out), word(record_update), 1, word(record_effect),
        word(present_faded),
        entry(3), 0, 0, 0,
    };
    // The first frame's 20000 ms would move the fade by 480, beyond the full 255, so the fade-in
    // is over within frame 0.
    clock_times = {20000, 20010, 20020, 20030};
    headless_script_key_down(1, VK_ESCAPE, 0);
    headless_script_key_down(3, VK_ESCAPE, 0);
    EXPECT_EQ(run(table), 4u);
    EXPECT_EQ(entries_per_update(), (std::vector<int32_t>{0, 1, 2, 2}));
    // Scene 1 runs although the state is already 2: Escape arrived at the poll that opens this
    // frame.
    EXPECT_EQ(updates_seen[1].state, 2u);
}

TEST_F(TimelineTest, ReachingTheTerminatingScenePresentsTheKeptImageOnceMore)
{
    std::vector<uintptr_t> table = {
        2,
        entry(0), 2, word(raise_state_to_1), word(record_update), 1, word(paint_effect), 0,
        entry(1), 0, 0, 0,
    };
    std::vector<CapturedFrame>& frames = capture_frames();
    EXPECT_EQ(run(table), 2u);
    EXPECT_EQ(updates_seen.size(), 1u);
    // The painter ran once. A second run in the terminating frame would have left 0x00123458 in
    // the last picture.
    EXPECT_EQ(effect_inputs.size(), 1u);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].pixels, frames[1].pixels);
    EXPECT_EQ(frames[1].pixels[0], 0x00123457u);
}

TEST_F(TimelineTest, NoUpdatesStillRunsEffectsAndPresenterButNoEffectsEndsTheLoop)
{
    std::vector<uintptr_t> table = {
        2,
        entry(0), 0, 1, word(record_effect), word(record_present),
        entry(5), 0, 0, 0,
    };
    effect_calls_until_quit = 3;
    EXPECT_EQ(run(table), 3u);
    EXPECT_EQ(effect_inputs.size(), 3u);
    EXPECT_EQ(presented_images.size(), 3u);

    // The first run ended by raising this flag, so it is lowered before the loop is started again.
    quit_requested = 0;
    // The scene has two updates but no effects, which already makes it terminating. The loop
    // leaves before its first poll, so not even the updates run.
    std::vector<uintptr_t> empty = {1, entry(0), 2, word(record_update), word(record_update), 0, 0};
    EXPECT_EQ(run(empty), 0u);
    EXPECT_EQ(updates_seen.size(), 0u);
}

TEST_F(TimelineTest, ChainsEffectImagesAndKeepsTheLastForTheNextFrame)
{
    Image* spare = make_image(400, 300, 0x00FF0000u);
    std::vector<uintptr_t> table = {
        2,
        entry(0), 0, 2, word(paint_effect), word(record_effect), word(record_present),
        entry(5), 0, 0, 0,
    };
    // In frame 0 both effects receive the frame image and the second returns the spare. The spare
    // is presented and then becomes the first effect's input in frame 1.
    effect_output = spare;  // record_effect hands back the spare, like a lens column
    effect_calls_until_quit = 2;
    EXPECT_EQ(run(table), 2u);
    ASSERT_EQ(effect_inputs.size(), 4u);
    EXPECT_EQ(effect_inputs[0], frame_image);  // first frame: the frame image
    EXPECT_EQ(effect_inputs[1], frame_image);
    EXPECT_EQ(effect_inputs[2], spare);  // next frame: the kept result
    ASSERT_EQ(presented_images.size(), 2u);
    EXPECT_EQ(presented_images[0], spare);
}

TEST_F(TimelineTest, QuitEndsTheLoopAfterTheCurrentFrame)
{
    struct Case {
        const char* what;
        void (*script)();
        uint32_t frames;
        uint32_t state;
    } cases[] = {
        {"window destroyed", [] { headless_script_close(3); }, 4, 0},
        {"Escape held down", [] {
             headless_script_key_down(1, VK_ESCAPE, 0);
             headless_script_key_down(2, VK_ESCAPE, 1);
         }, 3, 2},
        {"second Escape some frames later", [] {
             headless_script_key_down(1, VK_ESCAPE, 0);
             headless_script_key_down(4, VK_ESCAPE, 0);
         }, 5, 2},
    };
    for (const Case& c : cases) {
        // The framework calls SetUp once per test, so each case calls it again to clear the quit
        // flag, the state and the records.
        SetUp();
        std::vector<uintptr_t> table = {
            2,
            entry(0), 1, word(record_update), 1, word(record_effect), 0,
            entry(9), 0, 0, 0,
        };
        c.script();
        EXPECT_EQ(run(table), c.frames) << c.what;
        EXPECT_EQ(updates_seen.size(), c.frames) << c.what;
        EXPECT_EQ(quit_requested, 1) << c.what;
        EXPECT_EQ(get_show_state(), c.state) << c.what;
    }
}

TEST_F(TimelineTest, ElapsedTimeIsTheSongClockDifference)
{
    std::vector<uintptr_t> table = {
        2,
        entry(0), 1, word(record_update), 1, word(record_effect), 0,
        entry(9), 0, 0, 0,
    };
    // Equal readings give an elapsed time of 0, and 63 after 40 gives 23. The first value is the
    // whole 40.
    clock_times = {40, 40, 40, 63, 63, 86};
    effect_calls_until_quit = 6;
    EXPECT_EQ(run(table), 6u);
    std::vector<float> elapsed;
    for (const UpdateCall& call : updates_seen) elapsed.push_back(call.elapsed);
    EXPECT_EQ(elapsed, (std::vector<float>{40, 0, 0, 23, 0, 23}));
    // One read per frame: a second read would skip a scripted time and spoil the differences.
    EXPECT_EQ(clock_reads, 6u);
}

TEST_F(TimelineTest, FirstFrameElapsedIsTheWholeUnsignedSongTime)
{
    std::vector<uintptr_t> table = {
        2,
        entry(0), 1, word(record_update), 1, word(record_effect), 0,
        entry(9), 0, 0, 0,
    };
    // This time is above 2147483647, so a signed conversion would turn it negative. A float holds
    // 3000000000 exactly, so the comparison can be exact.
    clock_times = {3000000000u, 3000000000u};
    effect_calls_until_quit = 2;
    run(table);
    ASSERT_EQ(updates_seen.size(), 2u);
    EXPECT_EQ(updates_seen[0].elapsed, 3000000000.0f);
    EXPECT_EQ(updates_seen[1].elapsed, 0.0f);
}

}  // namespace
