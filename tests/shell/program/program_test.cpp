// program_test.cpp -- the whole program on the headless platform: the real scene table, effects and
// music player, with the audio device's clock moved on one display frame per presented frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fx/lens_columns.h"
#include "fx/light_grid.h"
#include "fx/text.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_video.h"
#include "shell/fade.h"
#include "shell/startup.h"
#include "shell/timeline.h"
#include "support/shell_support.h"

namespace {

struct ShownFrame {
    uint32_t brightest;  // the largest colour channel value of the frame
    bool music_playing;
    uint32_t song_ms;  // the song clock while the frame is shown
};

// Global because the sink is a plain function and receives no test object; SetUp empties it.
std::vector<ShownFrame> shown;

// Keeps a summary of every frame and lets 1/60 s of audio play before the next.
void follow_frame(const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch, uint32_t, void*)
{
    uint32_t brightest = 0;
    const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels);
    for (int32_t y = 0; y < height; ++y, row += pitch) {
        const uint32_t* words = reinterpret_cast<const uint32_t*>(row);
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = words[x];
            brightest = std::max({brightest, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF});
        }
    }
    bool playing = headless_audio_is_playing();
    shown.push_back({brightest, playing, show_song_clock()});
    if (!playing)
        return;
    // The silent device follows the clock, which the flip has moved on by one refresh.
    if (!headless_audio_is_silent())
        headless_audio_advance(735, nullptr);
    // A loaded machine may take long to run the audio thread: a frame that went on without its
    // catch-up would read a stale clock, so a timeout fails here, not in a later check.
    EXPECT_TRUE(headless_audio_wait_polled(5000)) << "the audio thread did not catch up with frame "
                                                  << shown.size() - 1;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_shell();
        headless_audio_fail_open(false);
        headless_audio_no_device(false);
        shown.clear();
        headless_set_frame_sink(follow_frame, nullptr);
    }
};

TEST_F(ProgramTest, SceneTableHoldsTheFiveScenes)
{
    Scene* scenes = build_scenes();
    ASSERT_NE(scenes, nullptr);
    struct Expected {
        uint32_t updates, effects;
        UpdateFn first_update;
        EffectFn last_effect;
        PresentFn present;
    } expected[] = {
        {4, 4, update_fade_in, add_light_glow, present_faded},
        {4, 5, update_light_blobs, draw_show_text, nullptr},
        {6, 5, reset_fade_on_entry, draw_show_text, present_faded},
        {1, 1, update_credits, draw_credits, nullptr},
        {0, 0, nullptr, nullptr, nullptr},
    };
    for (int32_t i = 0; i < 5; ++i) {
        const Scene& scene = scenes[i];
        EXPECT_EQ(scene.entry_state, i);
        // The counts are asserted before the arrays are indexed. The last scene has neither
        // updates nor effects, and without the guards below effect_count - 1 would wrap round to a
        // huge index.
        ASSERT_EQ(scene.update_count, expected[i].updates) << i;
        ASSERT_EQ(scene.effect_count, expected[i].effects) << i;
        if (scene.update_count) {
            EXPECT_EQ(scene.updates[0], expected[i].first_update) << i;
        }
        if (scene.effect_count) {
            EXPECT_EQ(scene.effects[scene.effect_count - 1], expected[i].last_effect) << i;
        }
        EXPECT_EQ(scene.present, expected[i].present) << i;
    }
    // The order inside scene 2 matters: the entry reset has to come before the fade-out, or it
    // would overwrite the first frame's step back to 255.
    EXPECT_EQ(scenes[2].updates[1], update_fade_out);
    EXPECT_EQ(scenes[0].effects[1], apply_lens_column);
    EXPECT_EQ(scenes[0].updates[2], update_lens_column);
    EXPECT_EQ(scenes[0].updates[3], update_lens_column);
}

TEST_F(ProgramTest, DisplayFailureShowsTheBoxAndStartsNoMusic)
{
    // The display fails before music is touched, so the audio device must still be closed and the
    // message loop must not have polled once.
    headless_fail_display_step(HEADLESS_STEP_COOPERATIVE_LEVEL);
    EXPECT_EQ(intro_main(platform_instance(), nullptr, "", SW_SHOWDEFAULT), -1);
    const HeadlessVideoLog* log = headless_video_log();
    ASSERT_EQ(log->box_count, 1);
    EXPECT_STREQ(log->boxes[0].text, "Direct Draw init failed!\n\nNo cracktro for you.");
    EXPECT_STREQ(log->boxes[0].caption, "Direct Draw init failed");
    EXPECT_EQ(log->devices_alive, 0);
    EXPECT_FALSE(headless_audio_is_open());
    EXPECT_EQ(log->polls, 0u);
}

TEST_F(ProgramTest, SoundDeviceThatRefusesToOpenEndsTheStartUpWithoutABox)
{
    headless_audio_fail_open(true);
    EXPECT_EQ(intro_main(platform_instance(), nullptr, "", SW_SHOWDEFAULT), -1);
    headless_audio_fail_open(false);
    const HeadlessVideoLog* log = headless_video_log();
    EXPECT_EQ(log->box_count, 0);
    EXPECT_EQ(log->cursor_count, 0);
    EXPECT_EQ(log->devices_alive, 0);
    EXPECT_EQ(log->polls, 0u);  // no frame ran
    EXPECT_EQ(shown.size(), 1u);  // only the set-up clear
    EXPECT_FALSE(headless_audio_is_open());
}

TEST_F(ProgramTest, RunsWithMusicFadesInAndQuitsOnTheSecondEscape)
{
    // Polls are counted from 0. The second Escape comes at poll 330, which makes 331 polls, and
    // the frame of that last poll is still presented. Together with the set-up clear this gives
    // 332 entries in shown.
    headless_script_key_down(300, VK_ESCAPE, 0);
    headless_script_key_down(330, VK_ESCAPE, 0);
    EXPECT_EQ(intro_main(platform_instance(), nullptr, "", SW_SHOWDEFAULT), 0);
    const HeadlessVideoLog* log = headless_video_log();
    EXPECT_EQ(log->polls, 331u);
    ASSERT_EQ(shown.size(), 332u);  // the set-up clear and one per frame
    EXPECT_EQ(shown[0].brightest, 0u);
    // Starts at 1 because entry 0 is the set-up clear, shown before the music starts.
    for (size_t i = 1; i < shown.size(); ++i) ASSERT_TRUE(shown[i].music_playing) << "frame " << i;
    // Timed by the song clock: about five seconds in, the fade-in has brightened the picture.
    EXPECT_LT(shown[2].brightest, 16u);
    // Entry 299 belongs to poll 298, before the first Escape at 300, so the fade-in alone has set
    // its brightness.
    EXPECT_GT(shown[299].brightest, 64u);
    EXPECT_LT(fade_level, 255.0f);  // the fade-out had started
    EXPECT_FALSE(headless_audio_is_open());
    EXPECT_EQ(log->cursor_count, 0);
    EXPECT_EQ(log->devices_alive, 0);
    EXPECT_EQ(log->windows_destroyed, 1);
    EXPECT_EQ(log->box_count, 0);
}

// Without any sound device the show runs silently on the silent device, whose position follows the
// clock at 44100 frames a second: every frame shows the picture the run with a sound card shows at
// that time, within one audio block, and the program says once that there is no sound.
TEST_F(ProgramTest, NoSoundDeviceRunsTheShowSilentlyTimedAsWithSound)
{
    headless_script_key_down(300, VK_ESCAPE, 0);
    headless_script_key_down(330, VK_ESCAPE, 0);
    ASSERT_EQ(intro_main(platform_instance(), nullptr, "", SW_SHOWDEFAULT), 0);
    std::vector<ShownFrame> with_sound = shown;

    reset_shell();
    shown.clear();
    headless_set_frame_sink(follow_frame, nullptr);
    headless_audio_no_device(true);
    headless_script_key_down(300, VK_ESCAPE, 0);
    headless_script_key_down(330, VK_ESCAPE, 0);
    testing::internal::CaptureStderr();
    int32_t code = intro_main(platform_instance(), nullptr, "", SW_SHOWDEFAULT);
    std::string said = testing::internal::GetCapturedStderr();
    headless_audio_no_device(false);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(said, "intro: no sound device: the show runs silently\n");
    const HeadlessVideoLog* log = headless_video_log();
    EXPECT_EQ(log->box_count, 0);
    EXPECT_FALSE(headless_audio_is_open());
    ASSERT_EQ(shown.size(), with_sound.size());
    for (size_t i = 1; i < shown.size(); ++i) {
        ASSERT_TRUE(shown[i].music_playing) << "frame " << i;
        ASSERT_LE(shown[i].song_ms > with_sound[i].song_ms ? shown[i].song_ms - with_sound[i].song_ms
                                                           : with_sound[i].song_ms - shown[i].song_ms,
                  20u)
            << "frame " << i;
    }
    EXPECT_GT(shown[299].song_ms, 4000u);  // the clock advanced: about five seconds in
    EXPECT_LT(shown[2].brightest, 16u);
    EXPECT_GT(shown[299].brightest, 64u);
}

}  // namespace
