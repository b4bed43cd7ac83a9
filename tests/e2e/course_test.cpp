// course_test.cpp -- the whole show with the default input (Escape at 30 s): the states in order,
// the fade and credits timings against the song clock, the lockstep of clock and device, the
// shutdown, pictures of the three stages and the sound against xm2wav.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/e2e_support.h"

namespace {

// Runs intro-capture once over the whole show and lets the tests examine what it left: the exit
// code, a trace with one row per frame, three stills and the sound. The suite's setup fills the
// shared folder, result and trace before the first test. The timing tests replay the fade
// arithmetic from the song clock in the trace and compare each level exactly. The picture tests
// first confirm the state at the still's frame, and the sound test renders the same module with
// xm2wav as its reference.
constexpr int32_t FPS = 60;
// About 20 ms at 44100 Hz, a little longer than the 735 audio frames of one picture at 60 per
// second.
constexpr uint64_t BLOCK_FRAMES = 884;
// A float on purpose: the replayed levels are compared for equality, so they need the same
// precision as the show's.
constexpr float FADE_RATE = 0.024f;
constexpr double FADE_MS = 255.0 / 0.024;  // 10625

class WholeCourse : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = work_folder("course");
        // The three times pick one still each from the fade-in, the presentation and the credits.
        // Scale 1 gives the 400 by 300 pictures the tests expect.
        result = run_capture({"--fps", std::to_string(FPS), "--scale", "1", "-q", "--trace", folder + "/trace.csv",
                              "--out", folder + "/sound.wav", "--png", folder + "/shots", "--at", "0,20,44"});
        trace = read_trace(folder + "/trace.csv");
    }

    // The first row in the state, or none.
    static const TraceRow* first_in_state(uint32_t state)
    {
        for (const TraceRow& row : trace.rows) {
            if (row.state == state) return &row;
        }
        // Callers assert on the pointer before they use it.
        return nullptr;
    }

    // Takes the frame number as an index, which holds because row i is frame i. The checked at()
    // throws past the last row, which also ends a loop that never meets its condition.
    static const TraceRow& row_at(uint32_t frame) { return trace.rows.at(frame); }

    static std::string folder;
    static RunResult result;
    static Trace trace;
};

std::string WholeCourse::folder;
RunResult WholeCourse::result;
Trace WholeCourse::trace;

TEST_F(WholeCourse, RunsStatesZeroToFourInOrderAndExitsWithZero)
{
    ASSERT_EQ(result.exit_code, 0) << result.output;
    ASSERT_FALSE(trace.rows.empty());
    EXPECT_EQ(trace.end["exit"], "0");
    EXPECT_EQ(trace.end["frames"], std::to_string(trace.rows.size()));
    std::vector<uint32_t> states;
    for (size_t i = 0; i < trace.rows.size(); ++i) {
        ASSERT_EQ(trace.rows[i].frame, i);
        // Adds a state just when it changes, so a return to an earlier state would lengthen the
        // list and fail the comparison.
        if (states.empty() || states.back() != trace.rows[i].state) states.push_back(trace.rows[i].state);
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // The credits raise state 4 in one frame; the terminating scene presents one more, then the loop ends.
    auto in_state_four =
        std::count_if(trace.rows.begin(), trace.rows.end(), [](const TraceRow& r) { return r.state == 4; });
    EXPECT_EQ(in_state_four, 2);
    EXPECT_EQ(trace.rows.back().picture, trace.rows[trace.rows.size() - 2].picture)
        << "the terminating scene shows the credits picture once more, unchanged";
}

TEST_F(WholeCourse, SongClockFollowsTheDeviceBlockByBlock)
{
    ASSERT_FALSE(trace.rows.empty());
    EXPECT_GT(trace.rows[0].song_ms, 0u) << "the first frame reads the stamp of block 0";
    for (size_t i = 0; i < trace.rows.size(); ++i) {
        const TraceRow& row = trace.rows[i];
        ASSERT_EQ(row.audio_frames, static_cast<uint64_t>(row.frame) * 44100 / FPS) << "frame " << row.frame;
        ASSERT_NEAR(row.time, static_cast<double>(row.frame) / FPS, 1e-6);
        if (i == 0) continue;
        const TraceRow& before = trace.rows[i - 1];
        // Frame 5 starts at 3675 and frame 6 at 4410, both in block 4 (3536 to 4419), so the clock
        // must stand still between them. Frame 7 at 5145 enters block 5 and must move it.
        bool new_block = row.audio_frames / BLOCK_FRAMES != before.audio_frames / BLOCK_FRAMES;
        if (new_block) {
            ASSERT_GT(row.song_ms, before.song_ms) << "frame " << row.frame << " entered a new block";
        } else {
            ASSERT_EQ(row.song_ms, before.song_ms) << "frame " << row.frame << " is still in the same block";
        }
    }
    // About 95 % of the device's time (each mixed slice is truncated to whole milliseconds).
    const TraceRow& last = trace.rows.back();
    double device_ms = last.audio_frames * 1000.0 / 44100;
    EXPECT_GT(last.song_ms, 0.9 * device_ms);
    EXPECT_LT(last.song_ms, device_ms);
}

TEST_F(WholeCourse, FadeInCompletesWhenTheSongClockPasses10625Ms)
{
    float level = 0.0f;
    float previous = 0.0f;
    const TraceRow* completed = nullptr;
    for (const TraceRow& row : trace.rows) {
        float t = static_cast<float>(row.song_ms);
        float elapsed = t - previous;
        previous = t;
        // Same steps in the same order as the show, since another grouping could round
        // differently. A clock step of 20 ms adds 0.48.
        level = level + elapsed * FADE_RATE;
        // The frame that passes 255 already carries state 1, and its level is held at 255. A level
        // of exactly 255 would still be fading.
        if (level > 255.0f) {
            EXPECT_EQ(row.state, 1u) << "frame " << row.frame;
            EXPECT_EQ(row.fade_level, 255.0f);
            completed = &row;
            break;
        }
        ASSERT_EQ(row.state, 0u) << "frame " << row.frame;
        ASSERT_EQ(row.fade_level, level) << "frame " << row.frame;
    }
    ASSERT_NE(completed, nullptr);
    ASSERT_GT(completed->frame, 0u);
    EXPECT_GT(completed->song_ms, FADE_MS - 2);
    // Together with the line above this brackets the moment: the completing frame lies past the
    // limit, the one before it not yet. The 2 ms leave room for rounding in the summed floats.
    EXPECT_LE(row_at(completed->frame - 1).song_ms, FADE_MS + 2);
    for (const TraceRow& row : trace.rows) {
        if (row.state == 1) {
            EXPECT_EQ(row.fade_level, 255.0f) << "frame " << row.frame;
        }
    }
}

TEST_F(WholeCourse, FadeOutFromEscapeAtThirtySecondsThenCreditsForFourSeconds)
{
    const TraceRow* escaped = first_in_state(2);
    ASSERT_NE(escaped, nullptr);
    EXPECT_EQ(escaped->frame, 30u * FPS) << "Escape in scene 1 starts the fade-out in the same frame";
    // From full brightness, down by the elapsed song time, until it falls below 0.
    float level = 255.0f;
    // The clock of the frame before Escape, because the frame that takes the key already subtracts
    // its own elapsed time.
    float previous = static_cast<float>(row_at(escaped->frame - 1).song_ms);
    uint32_t frame = escaped->frame;
    // No bound of its own: it ends when the level falls below 0, or by the exception from row_at
    // if the trace runs out.
    for (;; ++frame) {
        const TraceRow& row = row_at(frame);
        float t = static_cast<float>(row.song_ms);
        float elapsed = t - previous;
        previous = t;
        level = level - elapsed * FADE_RATE;
        if (level < 0.0f) {
            EXPECT_EQ(row.state, 3u) << "frame " << frame;
            EXPECT_EQ(row.fade_level, 0.0f);
            break;
        }
        ASSERT_EQ(row.state, 2u) << "frame " << frame;
        ASSERT_EQ(row.fade_level, level) << "frame " << frame;
    }
    uint32_t escape_clock = row_at(escaped->frame - 1).song_ms;
    EXPECT_GT(row_at(frame).song_ms - escape_clock, FADE_MS - 2);
    EXPECT_LE(row_at(frame - 1).song_ms - escape_clock, FADE_MS + 2);

    // The credits run from the next frame and raise state 4 once more than 4000 ms have passed.
    const TraceRow* faded = first_in_state(3);
    const TraceRow* ended = first_in_state(4);
    ASSERT_NE(faded, nullptr);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(faded->frame, frame);
    // The limit is strict: at exactly 4000 ms the credits still run, as the next line allows for
    // the frame before.
    EXPECT_GT(ended->song_ms - faded->song_ms, 4000u);
    EXPECT_LE(row_at(ended->frame - 1).song_ms - faded->song_ms, 4000u);
}

TEST_F(WholeCourse, ShutdownStopsTheMusicShowsTheCursorAndReleasesTheDisplay)
{
    EXPECT_EQ(trace.end["audio_playing"], "0");
    EXPECT_EQ(trace.end["audio_open"], "0");
    EXPECT_EQ(trace.end["cursor_count"], "0");
    EXPECT_EQ(trace.end["display_devices"], "0");
    EXPECT_EQ(trace.end["display_surfaces"], "0");
    EXPECT_EQ(trace.end["windows_alive"], "0");
    EXPECT_EQ(trace.end["message_boxes"], "0");
}

TEST_F(WholeCourse, FirstFrameIsAlmostBlack)
{
    ASSERT_EQ(row_at(0).state, 0u);
    Picture picture = read_png(folder + "/shots/at_00000.000.png");
    ASSERT_EQ(picture.width, 400);
    ASSERT_EQ(picture.height, 300);
    uint8_t brightest = *std::max_element(picture.rgb.begin(), picture.rgb.end());
    // With the check below, the brightest channel value must be exactly 1.
    EXPECT_LE(brightest, 1) << "fade level 0 scales every channel to 0 or 1";
    EXPECT_GT(brightest, 0) << "the picture behind is not black";
}

// Pixels noticeably darker than both pixels two rows above and below: thin horizontal-ish strokes.
int32_t dark_strokes(const Picture& picture, int32_t top, int32_t bottom, int32_t left, int32_t right)
{
    int32_t count = 0;
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            // Reads two rows beyond the band on either side, so callers keep top at 2 or more and
            // bottom at least 2 short of the height.
            int32_t around = std::min(picture.luma(x, y - 2), picture.luma(x, y + 2));
            // Darker than three quarters of the darker neighbour, in whole numbers: beside 200 a
            // pixel counts below 150. Beside black nothing counts.
            if (picture.luma(x, y) * 4 < around * 3) ++count;
        }
    }
    return count;
}

TEST_F(WholeCourse, PresentationIsLitWithTintedLensColumnsAndText)
{
    ASSERT_EQ(row_at(20 * FPS).state, 1u);
    Picture picture = read_png(folder + "/shots/at_00020.000.png");
    ASSERT_EQ(picture.width, 400);
    EXPECT_GT(mean_luma(picture), 3 * 60.0) << "full brightness";
    // The grey light grid is r = g = b; the two lens columns tint what they refract.
    int32_t tinted_rows = 0;
    int64_t tinted = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
        int32_t in_row = 0;
        for (int32_t x = 0; x < picture.width; ++x) {
            int32_t r = picture.channel(x, y, 0), g = picture.channel(x, y, 1), b = picture.channel(x, y, 2);
            // The spread between the strongest and weakest channel is 0 for grey; 16 keeps slight
            // differences from counting as tint.
            if (std::max({r, g, b}) - std::min({r, g, b}) >= 16) ++in_row;
        }
        tinted += in_row;
        if (in_row > 0) ++tinted_rows;
    }
    // A twentieth of the picture is 6000 pixels; the next check wants tint in more than 270 of the
    // 300 rows.
    EXPECT_GT(tinted, picture.width * picture.height / 20);
    EXPECT_GT(tinted_rows, picture.height * 9 / 10) << "the columns run the picture's height";
    // The first lines stand finished at the top right; the rows of the last lines are still empty.
    int32_t text_band = dark_strokes(picture, 12, 82, 200, 400);
    // Same size as the text band, 70 rows by 200 columns, so the two counts can be compared
    // directly.
    int32_t empty_band = dark_strokes(picture, 210, 280, 200, 400);
    EXPECT_GT(text_band, 150);
    EXPECT_LT(empty_band * 10, text_band);
}

TEST_F(WholeCourse, CreditsAreWhiteTextOnBlack)
{
    // The fade from 30 s needs 10625 ms of song clock, about 11.2 s of device time, and the
    // credits another 4.2 s. So 44 s falls inside the credits, late enough for the text to be
    // fully there.
    ASSERT_EQ(row_at(44 * FPS).state, 3u);
    Picture picture = read_png(folder + "/shots/at_00044.000.png");
    ASSERT_EQ(picture.width, 400);
    int32_t white = 0;
    int32_t outside = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
        for (int32_t x = 0; x < picture.width; ++x) {
            int32_t r = picture.channel(x, y, 0), g = picture.channel(x, y, 1), b = picture.channel(x, y, 2);
            ASSERT_TRUE(r == g && g == b) << "grey at " << x << "," << y;
            bool text_area = y >= 135 && y < 275 && x < 260;
            // Outside the text area a single lit pixel fails the test. Inside, the greys of the
            // letters' edges count neither way.
            if (r > 0 && !text_area) ++outside;
            if (r >= 200 && text_area) ++white;
        }
    }
    EXPECT_EQ(outside, 0) << "the page is cleared to black around the four lines";
    EXPECT_GT(white, 1000) << "the page is fully opaque by now";
}

TEST_F(WholeCourse, SoundEqualsXm2wavForTheSameLength)
{
    std::vector<int16_t> captured = read_wav(folder + "/sound.wav");
    ASSERT_FALSE(trace.rows.empty());
    uint64_t frames = static_cast<uint64_t>(trace.rows.size()) * 44100 / FPS;
    // Two channels, so two values per audio frame.
    ASSERT_EQ(captured.size(), frames * 2) << "the sound of every presented frame, no drift";
    // Half a second more than needed, so that the reference is not shorter than the capture; the
    // comparison below relies on that, as it takes no end for the reference.
    double seconds = static_cast<double>(frames) / 44100 + 0.5;
    RunResult rendered =
        run_program(XM2WAV, {"-q", "--playback", INTRO_PLAYBACK, "--seconds", std::to_string(seconds), INTRO_MODULE,
                             folder + "/xm2wav.wav"});
    ASSERT_EQ(rendered.exit_code, 0) << rendered.output;
    std::vector<int16_t> reference = read_wav(folder + "/xm2wav.wav");
    ASSERT_GE(reference.size(), captured.size());
    auto mismatch = std::mismatch(captured.begin(), captured.end(), reference.begin());
    EXPECT_TRUE(mismatch.first == captured.end())
        << "first difference at frame " << (mismatch.first - captured.begin()) / 2 << " of " << frames;
    // Silence would equal silence, so this asks for loud values too: more than a tenth of the
    // frame count, which is a twentieth of the values in both channels.
    EXPECT_GT(std::count_if(captured.begin(), captured.end(), [](int16_t s) { return s > 1000 || s < -1000; }),
              static_cast<long>(frames / 10))
        << "the music is audible";
}

}  // namespace
