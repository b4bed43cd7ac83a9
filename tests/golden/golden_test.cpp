// golden_test.cpp -- whole frames of the show at chosen song times, rendered by the real intro_main on
// the headless platform and compared pixel by pixel with the stored golden images.
//
// Time is driven frame by frame: every presented frame lets 735 audio frames (1/60 s at 44100 Hz)
// play on the virtual wave device and waits until the audio thread has caught up, so each frame sees
// the same song clock on every run and machine. A shot is the first frame whose song clock has
// reached the shot's time. The effects keep file-level state, so every run of the show is a child
// process of its own; the child hands its shots back through shared memory and the parent compares.
//
// The same shots are taken on displays without a 400 x 300 mode, where the picture is scaled up by a
// whole factor and centred: there every block of the scaled picture must be one colour, everything
// around it black, and the picture the blocks make up must match the same golden image.
//
// On a mismatch the actual frame and a difference image (differing pixels in red over the expected
// picture darkened to a quarter) are written to output/ in this test's build folder.
//
// To record the images anew on purpose (after a deliberate change to the picture), run with
// INTRO_UPDATE_GOLDEN=1: every shot is then written to tests/golden/images/ instead of compared, and
// the new files are to be looked at before they are committed (see tests/golden/README.md).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <ostream>
#include <string>

#include "music/audio_output.h"
#include "platform/headless/headless_audio.h"
#include "platform/headless/headless_video.h"
#include "shell/fade.h"
#include "shell/startup.h"
#include "shell/timeline.h"
#include "support/golden_image.h"

namespace {

constexpr uint32_t AUDIO_FRAMES_PER_FRAME = 735;
constexpr int32_t MAX_SHOTS = 4;
// A run whose shots are not all taken by then is closed, so a show that stalls still ends.
constexpr uint32_t MAX_FRAMES = 6000;
// Waits of two seconds each for the audio thread to catch up before a frame counts as out of step.
constexpr int32_t LOCKSTEP_TRIES = 15;
// Seconds a child may run before it is killed (the sanitizer build needs well under a minute).
constexpr unsigned RUN_TIMEOUT_S = 300;

struct Shot {
    const char* name;  // the golden image is images/<name>.png
    uint32_t song_ms;  // taken at the first frame whose song clock has reached this
    ShowState state;  // the show state expected in that frame
};

struct GoldenRun {
    const char* name;
    DisplayMode screen;  // the one mode the display lists; 0 x 0 for the default display with 400 x 300
    uint32_t escape_ms;  // Escape at the first frame after the song clock reaches this; 0 for none
    bool close_after_shots;  // close the window once every shot is taken (else the show ends itself)
    Shot shots[MAX_SHOTS];  // in time order, ended by a shot without a name
};

const GoldenRun RUNS[] = {
    {"presentation", {0, 0, 0}, 0, true,
     {{"fade_in_2s", 2000, 0},  // the opening, still dim
      {"text_15s", 15000, 1},  // the first text lines over the lens columns
      {"text_25s", 25000, 1}}},
    {"ending", {0, 0, 0}, 20000, false,
     {{"fade_out_23s", 23000, 2},  // three seconds into the fade-out after the Escape at 20 s
      {"credits_32s", 32500, 3}}},  // the credits page, fully opaque
    {"presentation_1024x768", {1024, 768, 32}, 0, true, {{"fade_in_2s", 2000, 0}, {"text_15s", 15000, 1}}},
    {"ending_1920x1080", {1920, 1080, 32}, 20000, false, {{"fade_out_23s", 23000, 2}, {"credits_32s", 32500, 3}}},
};

struct ShotResult {
    int32_t taken;
    uint32_t frame;  // the shot's frame number (its poll, counted from 0)
    uint32_t song_ms;  // the song clock of the shot's frame
    ShowState state;
    float fade_level;
    int32_t stray_pixels;  // on a scaled display: pixels around the picture that are not black
    int32_t broken_blocks;  // on a scaled display: blocks of the picture that are not one colour
    uint32_t pixels[GOLDEN_PIXELS];
};

// What the child leaves in shared memory.
struct RunResult {
    int32_t finished;  // intro_main returned
    int32_t exit_code;
    uint32_t frames;  // frames presented while the music played
    uint32_t lockstep_timeouts;  // advances after which the audio thread did not catch up in time
    uint32_t last_song_ms;
    ShotResult shots[MAX_SHOTS];
};

// The child's view of its run.
const GoldenRun* child_run = nullptr;
RunResult* child_result = nullptr;
bool escape_sent = false;
bool close_sent = false;

uint32_t current_song_ms()
{
    const BlockTime* stamp = audio_block_time(audio_played_block());
    return stamp ? static_cast<uint32_t>(stamp->ms) : 0;
}

// Copies the 400 x 300 picture out of a shown frame: on a larger screen the top-left pixel of each
// block of the largest whole scale that fits, centred, counting the blocks that are not one colour
// and the pixels around the picture that are not black.
void take_picture(const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch, ShotResult* shot)
{
    int32_t scale = std::min(width / GOLDEN_WIDTH, height / GOLDEN_HEIGHT);
    int32_t x0 = (width - GOLDEN_WIDTH * scale) / 2;
    int32_t y0 = (height - GOLDEN_HEIGHT * scale) / 2;
    auto at = [&](int32_t x, int32_t y) {
        return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + y * pitch)[x] & 0xFFFFFF;
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            bool inside = x >= x0 && x < x0 + GOLDEN_WIDTH * scale && y >= y0 && y < y0 + GOLDEN_HEIGHT * scale;
            if (!inside && at(x, y) != 0) ++shot->stray_pixels;
        }
    }
    for (int32_t y = 0; y < GOLDEN_HEIGHT; ++y) {
        for (int32_t x = 0; x < GOLDEN_WIDTH; ++x) {
            uint32_t corner = at(x0 + x * scale, y0 + y * scale);
            shot->pixels[y * GOLDEN_WIDTH + x] = corner;
            bool same = true;
            for (int32_t dy = 0; dy < scale && same; ++dy) {
                for (int32_t dx = 0; dx < scale && same; ++dx) {
                    same = at(x0 + x * scale + dx, y0 + y * scale + dy) == corner;
                }
            }
            if (!same) ++shot->broken_blocks;
        }
    }
}

// The frame sink of a run: takes the shots that are due, scripts the Escape and the close, then
// moves the audio clock on by one display frame in lockstep with the audio thread.
void take_frame(const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch, uint32_t, void*)
{
    if (!headless_audio_is_playing()) return;  // the display's set-up clear, before the music
    RunResult* result = child_result;
    uint32_t now = current_song_ms();
    uint32_t next_poll = headless_video_log()->polls;
    ++result->frames;
    result->last_song_ms = now;
    bool all_taken = true;
    for (int32_t i = 0; i < MAX_SHOTS && child_run->shots[i].name; ++i) {
        ShotResult& shot = result->shots[i];
        if (!shot.taken && now >= child_run->shots[i].song_ms) {
            shot.taken = 1;
            shot.frame = next_poll - 1;
            shot.song_ms = now;
            shot.state = get_show_state();
            shot.fade_level = fade_level;
            take_picture(pixels, width, height, pitch, &shot);
        }
        all_taken = all_taken && shot.taken;
    }
    if (child_run->escape_ms && !escape_sent && now >= child_run->escape_ms) {
        headless_script_key_down(next_poll, VK_ESCAPE, 0);
        escape_sent = true;
    }
    if (!close_sent && ((all_taken && child_run->close_after_shots) || result->frames >= MAX_FRAMES)) {
        headless_script_close(next_poll);
        close_sent = true;
    }
    headless_audio_advance(AUDIO_FRAMES_PER_FRAME, nullptr);
    // A loaded machine may hold the audio thread back for a while; the clock must not run on
    // before it has caught up, so wait on rather than give up.
    for (int32_t tries = 0; !headless_audio_wait_polled(2000); ++tries) {
        if (tries == LOCKSTEP_TRIES) {
            ++result->lockstep_timeouts;
            break;
        }
    }
}

// Runs the show once in this (child) process and leaves what it saw in result.
[[noreturn]] void run_show_in_child(const GoldenRun& run, RunResult* result)
{
    alarm(RUN_TIMEOUT_S);
    child_run = &run;
    child_result = result;
    headless_video_reset();
    if (run.screen.width) headless_set_display_modes(&run.screen, 1, run.screen);
    headless_set_frame_sink(take_frame, nullptr);
    result->exit_code = intro_main(platform_instance(), nullptr, "", SW_SHOWDEFAULT);
    result->finished = 1;
    // The show frees almost nothing by design: leave without exit handlers or a leak report.
    _exit(0);
}

std::string describe_status(int status)
{
    if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        int number = WTERMSIG(status);
        return std::string("killed by signal ") + std::to_string(number) +
               (number == SIGALRM ? " (took too long)" : "");
    }
    return "ended with status " + std::to_string(status);
}

bool updating_goldens()
{
    const char* value = std::getenv("INTRO_UPDATE_GOLDEN");
    return value && std::strcmp(value, "1") == 0;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", value);
    return text;
}

// Compares one shot with its golden image, or records it when updating (the 400 x 300 runs only:
// the scaled runs are checked against what those record).
void check_shot(const GoldenRun& run, const Shot& shot, const ShotResult& taken)
{
    SCOPED_TRACE(std::string(shot.name) + " at song time " + std::to_string(taken.song_ms) + " ms, frame " +
                 std::to_string(taken.frame));
    Frame actual(taken.pixels, taken.pixels + GOLDEN_PIXELS);
    for (uint32_t& pixel : actual) pixel &= 0xFFFFFF;
    const std::string golden = std::string(INTRO_GOLDEN_IMAGES) + "/" + shot.name + ".png";
    if (updating_goldens() && !run.screen.width) {
        ASSERT_TRUE(write_frame_png(golden, actual)) << "cannot write " << golden;
        Frame reread;
        std::string error;
        ASSERT_TRUE(read_frame_png(golden, &reread, &error)) << error;
        EXPECT_EQ(compare_frames(actual, reread).count, 0) << golden << " does not read back as written";
        std::printf("golden image recorded: %s\n", golden.c_str());
        return;
    }
    const std::string output = INTRO_GOLDEN_OUTPUT;
    const std::string prefix = run.screen.width ? std::string(run.name) + "_" : std::string();
    const std::string stem = output + "/" + prefix + shot.name;
    const std::string actual_path = stem + ".actual.png";
    const std::string difference_path = stem + ".diff.png";
    std::filesystem::remove(actual_path);
    std::filesystem::remove(difference_path);
    Frame expected;
    std::string error;
    if (!read_frame_png(golden, &expected, &error)) {
        std::filesystem::create_directories(output);
        write_frame_png(actual_path, actual);
        FAIL() << error << "\nthe frame rendered now is in " << actual_path
               << "\n(INTRO_UPDATE_GOLDEN=1 records the golden images, see tests/golden/README.md)";
    }
    FrameDifference difference = compare_frames(expected, actual);
    if (difference.count == 0) return;
    std::filesystem::create_directories(output);
    bool written = write_frame_png(actual_path, actual) &&
                   write_frame_png(difference_path, difference_frame(expected, actual));
    ADD_FAILURE() << difference.count << " of " << GOLDEN_PIXELS << " pixels differ from " << golden
                  << "\nfirst at (" << difference.first_x << ", " << difference.first_y << "): expected "
                  << hex(difference.expected_pixel) << ", actual " << hex(difference.actual_pixel)
                  << "; largest channel difference " << difference.largest_channel_difference
                  << (written ? "\nactual: " + actual_path + "\ndifference: " + difference_path
                              : "\ncould not write the actual and difference images to " + output);
}

void PrintTo(const GoldenRun& run, std::ostream* out)
{
    *out << run.name;
}

class GoldenTest : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenTest, FramesMatchTheGoldenImages)
{
    const GoldenRun& run = GetParam();
    void* memory = mmap(nullptr, sizeof(RunResult), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    RunResult* result = new (memory) RunResult{};
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) run_show_in_child(run, result);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && result->finished)
        << "the show's process " << describe_status(status) << " after " << result->frames
        << " frames, song time " << result->last_song_ms << " ms";
    EXPECT_EQ(result->exit_code, 0);
    EXPECT_EQ(result->lockstep_timeouts, 0u) << "the audio thread fell behind the frames";
    for (int32_t i = 0; i < MAX_SHOTS && run.shots[i].name; ++i) {
        const Shot& shot = run.shots[i];
        const ShotResult& taken = result->shots[i];
        if (!taken.taken) {
            ADD_FAILURE() << shot.name << ": the show ended at song time " << result->last_song_ms
                          << " ms, before " << shot.song_ms << " ms";
            continue;
        }
        EXPECT_EQ(taken.state, shot.state) << shot.name << " (fade level " << taken.fade_level << ")";
        EXPECT_EQ(taken.stray_pixels, 0) << shot.name << ": pixels around the picture that are not black";
        EXPECT_EQ(taken.broken_blocks, 0) << shot.name << ": blocks of the scaled picture that are not one colour";
        check_shot(run, shot, taken);
    }
    munmap(memory, sizeof(RunResult));
}

INSTANTIATE_TEST_SUITE_P(Show, GoldenTest, ::testing::ValuesIn(RUNS),
                         [](const ::testing::TestParamInfo<GoldenRun>& info) { return std::string(info.param.name); });

}  // namespace
