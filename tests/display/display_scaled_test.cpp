// display_scaled_test.cpp -- displays without a 400 x 300 mode: the mode chosen from the listed ones,
// the picture's scale and place, the windowed fallback, and lost surfaces restored from Lock, Flip
// and Blt answers with the picture back on the next frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/display_device.h"
#include "platform/headless/headless_video.h"
#include "shell/frame_loop.h"
#include "shell/main_window.h"
#include "support/shell_support.h"

namespace {

constexpr uint32_t BLACK = 0;

// An asymmetric picture: every pixel differs from its neighbours and from the other rows, so a
// flip, a shift by one or a wrong step shows.
Image* numbered_picture(uint32_t salt)
{
    Image* image = image_create(400, 304);
    for (int32_t y = 0; y < 304; ++y) {
        for (int32_t x = 0; x < 400; ++x) {
            image->pixels[y * 400 + x] = (salt << 20) ^ (static_cast<uint32_t>(y) << 9) ^ static_cast<uint32_t>(x);
        }
    }
    return image;
}

// The screen a plain nearest-pixel scale of the picture into the rectangle gives, black elsewhere.
std::vector<uint32_t> expected_screen(const Image* picture, int32_t screen_width, int32_t screen_height, int32_t x0,
                                      int32_t y0, int32_t width, int32_t height)
{
    std::vector<uint32_t> screen(static_cast<size_t>(screen_width) * screen_height, BLACK);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            screen[static_cast<size_t>(y0 + y) * screen_width + x0 + x] =
                picture->pixels[(y * 300 / height) * 400 + x * 400 / width];
        }
    }
    return screen;
}

// The rectangle of a screen's frame, rows packed.
std::vector<uint32_t> cut(const CapturedFrame& frame, int32_t x0, int32_t y0, int32_t width, int32_t height)
{
    std::vector<uint32_t> part;
    for (int32_t y = y0; y < y0 + height; ++y) {
        const uint32_t* row = frame.screen.data() + static_cast<size_t>(y) * frame.width;
        part.insert(part.end(), row + x0, row + x0 + width);
    }
    return part;
}

// Index of the first differing pixel as "x, y" for the failure message.
std::string first_difference(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& actual, int32_t width)
{
    for (size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] != actual[i]) {
            return "first difference at (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
        }
    }
    return expected.size() == actual.size() ? "none" : "sizes differ";
}

struct ModeCase {
    const char* name;
    std::vector<DisplayMode> listed;
    DisplayMode desktop;
    DisplayMode chosen;  // the mode set
    int32_t x, y, width, height;  // the picture on that screen
};

const ModeCase MODE_CASES[] = {
    // What Wine lists on a 1024 x 768 and a 1920 x 1080 screen: the screen's size at 32, 16 and 8 bits.
    {"wine_1024x768",
     {{1024, 768, 32}, {1024, 768, 16}, {1024, 768, 8}},
     {1024, 768, 32},
     {1024, 768, 32},
     112,
     84,
     800,
     600},
    {"wine_1920x1080",
     {{1920, 1080, 32}, {1920, 1080, 16}, {1920, 1080, 8}},
     {1920, 1080, 32},
     {1920, 1080, 32},
     360,
     90,
     1200,
     900},
    // The largest multiple of 400 x 300 that the desktop holds: 1600 x 1200 is too tall for it.
    {"multiple_within_desktop",
     {{640, 480, 32}, {800, 600, 16}, {800, 600, 32}, {1024, 768, 32}, {1600, 1200, 32}, {1920, 1080, 32}},
     {1920, 1080, 32},
     {800, 600, 32},
     0,
     0,
     800,
     600},
    {"largest_multiple",
     {{800, 600, 32}, {1600, 1200, 32}, {1200, 900, 32}, {1280, 1024, 32}},
     {1600, 1200, 32},
     {1600, 1200, 32},
     0,
     0,
     1600,
     1200},
    // Only 16-bit multiples: the desktop's size at 32 bits.
    {"multiples_only_at_16_bits",
     {{800, 600, 16}, {1200, 900, 16}, {1280, 720, 32}},
     {1280, 720, 32},
     {1280, 720, 32},
     240,
     60,
     800,
     600},
    // A desktop smaller than every multiple: the smallest multiple.
    {"small_desktop",
     {{1200, 900, 32}, {800, 600, 32}, {640, 480, 32}},
     {640, 480, 32},
     {800, 600, 32},
     0,
     0,
     800,
     600},
    // A 16-bit desktop is asked for at 32 bits; an odd width centres on a whole pixel.
    {"desktop_at_16_bits", {{1366, 768, 16}, {1366, 768, 32}}, {1366, 768, 16}, {1366, 768, 32}, 283, 84, 800, 600},
    // Smaller than the picture: shrunk with its shape kept.
    {"smaller_than_the_picture", {{320, 200, 32}}, {320, 200, 32}, {320, 200, 32}, 27, 0, 266, 200},
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScaledModes : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override { reset_shell(); }
    void TearDown() override { release_display(); }
};

TEST_P(ScaledModes, ListedModeIsSetAndThePictureScaledCentredWithBlackAround)
{
    const ModeCase& c = GetParam();
    headless_set_display_modes(c.listed.data(), static_cast<int32_t>(c.listed.size()), c.desktop);
    std::vector<CapturedFrame>& frames = capture_frames();
    ASSERT_TRUE(open_display());
    const HeadlessVideoLog* log = headless_video_log();
    EXPECT_EQ(log->mode_width, c.chosen.width);
    EXPECT_EQ(log->mode_height, c.chosen.height);
    EXPECT_EQ(log->mode_bits, 32u);
    EXPECT_EQ(log->surface_caps, 0x218u) << "a flipping primary in full screen";
    EXPECT_EQ(log->cooperative_flags, 0x13u);
    // The presenters see a 400 x 300 surface whatever the screen.
    SurfaceView view;
    ASSERT_EQ(lock_draw_surface(&view), 1);
    EXPECT_EQ(view.width, 400);
    EXPECT_EQ(view.height, 300);
    EXPECT_GE(view.pitch, 1600);
    unlock_and_present();
    // Two frames, one into each buffer of the flip chain: both black around the picture.
    Image* first = numbered_picture(1);
    Image* second = numbered_picture(2);
    frames.clear();
    present_copy(&view, first);
    present_copy(&view, second);
    ASSERT_EQ(frames.size(), 2u);
    int32_t width = static_cast<int32_t>(c.chosen.width);
    int32_t height = static_cast<int32_t>(c.chosen.height);
    for (int32_t i = 0; i < 2; ++i) {
        ASSERT_EQ(frames[i].width, width);
        ASSERT_EQ(frames[i].height, height);
        std::vector<uint32_t> expected =
            expected_screen(i == 0 ? first : second, width, height, c.x, c.y, c.width, c.height);
        EXPECT_TRUE(frames[i].screen == expected)
            << "frame " << i << ": " << first_difference(expected, frames[i].screen, width);
    }
}

INSTANTIATE_TEST_SUITE_P(Display, ScaledModes, ::testing::ValuesIn(MODE_CASES),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// A screen of this size whose desktop runs at 16 bits, so the display's 32-bit mode is one it sets.
void use_screen(uint32_t width, uint32_t height)
{
    DisplayMode listed[] = {{width, height, 32}, {width, height, 16}};
    headless_set_display_modes(listed, 2, DisplayMode{width, height, 16});
}

class ScaledDisplay : public ::testing::Test {
protected:
    void SetUp() override { reset_shell(); }
    void TearDown() override { release_display(); }
};

TEST_F(ScaledDisplay, The400x300ModeKeepsTheDirectPathWithoutAskingForModes)
{
    DisplayMode listed[] = {{1024, 768, 32}, {400, 300, 32}, {800, 600, 32}};
    headless_set_display_modes(listed, 3, DisplayMode{1024, 768, 32});
    std::vector<CapturedFrame>& frames = capture_frames();
    ASSERT_TRUE(open_display());
    EXPECT_EQ(headless_video_log()->mode_width, 400u);
    EXPECT_EQ(headless_video_log()->modes_asked_for, 1u);
    Image* picture = numbered_picture(3);
    SurfaceView view;
    present_copy(&view, picture);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].width, 400);
    EXPECT_EQ(frames[1].pixels, std::vector<uint32_t>(picture->pixels, picture->pixels + 400 * 300));
}

// Lost surfaces, on the direct 400 x 300 path and on the scaled one, reported by the Lock or by the
// Flip, with or without the desktop's mode back: that frame is lost, the surfaces are restored (and
// the mode set again), and the next frame is the whole picture again, black around it.
struct LostCase {
    const char* name;
    uint32_t screen_width, screen_height;  // 0 for a display with the 400 x 300 mode
    bool from_flip;  // the Flip answers lost (else the user left before the Lock)
    bool mode_reset;  // the desktop's mode came back meanwhile (Lock cases only)
};

const LostCase LOST_CASES[] = {
    {"direct_lock", 0, 0, false, true},       {"direct_flip", 0, 0, true, false},
    {"direct_lock_same_mode", 0, 0, false, false}, {"scaled_lock", 1920, 1080, false, true},
    {"scaled_flip", 1920, 1080, true, false}, {"scaled_lock_same_mode", 1024, 768, false, false},
};

void PrintTo(const LostCase& c, std::ostream* out)
{
    *out << c.name;
}

class LostSurfaces : public ::testing::TestWithParam<LostCase> {
protected:
    void SetUp() override { reset_shell(); }
    void TearDown() override { release_display(); }
};

TEST_P(LostSurfaces, AreRestoredAndTheNextFrameIsShownWhole)
{
    const LostCase& c = GetParam();
    if (c.screen_width) use_screen(c.screen_width, c.screen_height);
    std::vector<CapturedFrame>& frames = capture_frames();
    ASSERT_TRUE(open_display());
    int32_t width = c.screen_width ? static_cast<int32_t>(c.screen_width) : 400;
    int32_t height = c.screen_height ? static_cast<int32_t>(c.screen_height) : 300;
    int32_t scale = c.screen_width ? (width / 400 < height / 300 ? width / 400 : height / 300) : 1;
    int32_t x0 = (width - 400 * scale) / 2;
    int32_t y0 = (height - 300 * scale) / 2;
    SurfaceView view;
    Image* before = numbered_picture(4);
    Image* lost = numbered_picture(5);
    Image* after = numbered_picture(6);
    Image* later = numbered_picture(7);
    present_copy(&view, before);
    frames.clear();
    uint32_t modes_asked = headless_video_log()->modes_asked_for;
    if (c.from_flip) {
        headless_flip_lost(1);
    } else {
        headless_lose_surfaces(c.mode_reset);
    }
    present_copy(&view, lost);
    EXPECT_TRUE(frames.empty()) << "the frame of the loss is not shown";
    EXPECT_GE(headless_video_log()->restores, 1u);
    EXPECT_EQ(headless_video_log()->modes_asked_for - modes_asked, c.mode_reset ? 1u : 0u);
    EXPECT_EQ(headless_video_log()->lost_locks, c.from_flip ? 0u : 1u);
    EXPECT_EQ(headless_video_log()->protocol_errors, 0u);
    present_copy(&view, after);
    present_copy(&view, later);
    ASSERT_EQ(frames.size(), 2u) << "shown again from the next frame";
    for (int32_t i = 0; i < 2; ++i) {
        std::vector<uint32_t> expected =
            expected_screen(i == 0 ? after : later, width, height, x0, y0, 400 * scale, 300 * scale);
        EXPECT_TRUE(frames[i].screen == expected)
            << "frame " << i << ": " << first_difference(expected, frames[i].screen, width);
    }
}

INSTANTIATE_TEST_SUITE_P(Display, LostSurfaces, ::testing::ValuesIn(LOST_CASES),
                         [](const ::testing::TestParamInfo<LostCase>& info) { return std::string(info.param.name); });

TEST_F(ScaledDisplay, WhileAnotherProgramIsInFrontTheModeIsNotTakenBack)
{
    use_screen(1024, 768);
    std::vector<CapturedFrame>& frames = capture_frames();
    ASSERT_TRUE(open_display());
    SurfaceView view;
    Image* picture = numbered_picture(8);
    uint32_t modes_asked = headless_video_log()->modes_asked_for;
    headless_lose_surfaces(1);
    headless_set_foreground(0);
    frames.clear();
    for (int32_t i = 0; i < 3; ++i) present_copy(&view, picture);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(headless_video_log()->modes_asked_for, modes_asked)
        << "the desktop keeps its mode while the user is away";
    headless_set_foreground(1);
    present_copy(&view, picture);  // restored, mode set again; this frame is lost
    EXPECT_EQ(headless_video_log()->modes_asked_for, modes_asked + 1);
    present_copy(&view, picture);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].screen == expected_screen(picture, 1024, 768, 112, 84, 800, 600));
}

// The windowed fallback: no exclusive access, or no mode that can be set.
struct WindowCase {
    const char* name;
    bool refuse_exclusive;  // else every mode is refused
    DisplayMode desktop;
    int32_t x, y, scale;  // the client area on the screen
};

const WindowCase WINDOW_CASES[] = {
    {"exclusive_refused_1920x1080", true, {1920, 1080, 32}, 360, 90, 3},
    {"exclusive_refused_1024x768", true, {1024, 768, 32}, 112, 84, 2},
    {"no_mode_640x480", false, {640, 480, 32}, 120, 90, 1},
    {"desktop_smaller_than_the_picture", true, {320, 240, 32}, -40, -30, 1},
};

void PrintTo(const WindowCase& c, std::ostream* out)
{
    *out << c.name;
}

class WindowedDisplay : public ::testing::TestWithParam<WindowCase> {
protected:
    void SetUp() override { reset_shell(); }
    void TearDown() override { release_display(); }
};

TEST_P(WindowedDisplay, ClientAreaIsTheLargestMultipleCentredAndEveryFrameBlittedIntoIt)
{
    const WindowCase& c = GetParam();
    headless_set_display_modes(&c.desktop, 1, c.desktop);
    if (c.refuse_exclusive) {
        headless_refuse_exclusive(1);
    } else {
        headless_fail_display_step(HEADLESS_STEP_SET_MODE);
    }
    std::vector<CapturedFrame>& frames = capture_frames();
    ASSERT_TRUE(open_display());
    const HeadlessVideoLog* log = headless_video_log();
    int32_t width = 400 * c.scale;
    int32_t height = 300 * c.scale;
    EXPECT_EQ(log->cooperative_flags, 0x8u) << "DDSCL_NORMAL";
    EXPECT_EQ(log->surface_caps, 0x200u) << "a plain primary";
    EXPECT_EQ(log->offscreen_width, static_cast<uint32_t>(width));
    EXPECT_EQ(log->offscreen_height, static_cast<uint32_t>(height));
    EXPECT_EQ(log->clipper_window, main_window);
    EXPECT_EQ(log->clipper_attached, 1);
    EXPECT_EQ(log->window_moves, 1u);
    EXPECT_EQ(log->window_x, c.x);
    EXPECT_EQ(log->window_y, c.y);
    EXPECT_EQ(log->window_width, width);
    EXPECT_EQ(log->window_height, height);
    SurfaceView view;
    Image* picture = numbered_picture(9);
    uint32_t waits_before = 0;
    for (int32_t i = 0; i < log->call_count; ++i) waits_before += log->calls[i] == HEADLESS_CALL_WAIT_VERTICAL_BLANK;
    present_copy(&view, picture);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(log->blt_flags, DDBLT_WAIT);
    EXPECT_EQ(log->blt_target.left, c.x);
    EXPECT_EQ(log->blt_target.top, c.y);
    EXPECT_EQ(log->blt_target.right, c.x + width);
    EXPECT_EQ(log->blt_target.bottom, c.y + height);
    EXPECT_EQ(log->calls[log->call_count - 1], HEADLESS_CALL_WAIT_VERTICAL_BLANK) << "paced after the blit";
    EXPECT_EQ(waits_before, 0u);
    // The part of the client area on the screen shows the scaled picture.
    int32_t left = c.x < 0 ? -c.x : 0;
    int32_t top = c.y < 0 ? -c.y : 0;
    int32_t shown_width = width - 2 * left;
    int32_t shown_height = height - 2 * top;
    std::vector<uint32_t> whole = expected_screen(picture, width, height, 0, 0, width, height);
    std::vector<uint32_t> expected;
    for (int32_t y = top; y < top + shown_height; ++y) {
        auto row = whole.begin() + y * width + left;
        expected.insert(expected.end(), row, row + shown_width);
    }
    std::vector<uint32_t> actual = cut(frames[0], c.x + left, c.y + top, shown_width, shown_height);
    EXPECT_TRUE(actual == expected) << first_difference(expected, actual, shown_width);

    // A lost primary (another program took the screen for a while): restored, the next frame blitted.
    headless_lose_surfaces(0);
    frames.clear();
    present_copy(&view, picture);
    EXPECT_TRUE(frames.empty());
    present_copy(&view, picture);
    ASSERT_EQ(frames.size(), 1u);
    actual = cut(frames[0], c.x + left, c.y + top, shown_width, shown_height);
    EXPECT_TRUE(actual == expected) << "after the restore: " << first_difference(expected, actual, shown_width);
    EXPECT_EQ(log->protocol_errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Display, WindowedDisplay, ::testing::ValuesIn(WINDOW_CASES),
                         [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// A 16-bit desktop: the picture is converted to its 565 or 555 pixels, in full screen (where only
// the desktop's own depth can be set) and windowed; each channel keeps its top bits.
struct DepthCase {
    const char* name;
    int32_t green_bits;
    bool windowed;
};

const DepthCase DEPTH_CASES[] = {
    {"full_screen_565", 6, false},
    {"full_screen_555", 5, false},
    {"windowed_565", 6, true},
    {"windowed_555", 5, true},
};

void PrintTo(const DepthCase& c, std::ostream* out)
{
    *out << c.name;
}

// What a 32-bit pixel looks like after the trip through 16 bits and the sink's widening.
uint32_t through_16_bits(uint32_t p, int32_t green_bits)
{
    uint32_t r = (p >> 19) & 0x1F;
    uint32_t b = (p >> 3) & 0x1F;
    uint32_t g = green_bits == 6 ? (p >> 10) & 0x3F : (p >> 11) & 0x1F;
    uint32_t g8 = green_bits == 6 ? (g << 2 | g >> 4) : (g << 3 | g >> 2);
    return (r << 3 | r >> 2) << 16 | g8 << 8 | (b << 3 | b >> 2);
}

class HighColourDesktop : public ::testing::TestWithParam<DepthCase> {
protected:
    void SetUp() override { reset_shell(); }
    void TearDown() override { release_display(); }
};

TEST_P(HighColourDesktop, ThePictureIsConvertedToTheDesktopsPixels)
{
    const DepthCase& c = GetParam();
    DisplayMode desktop = {1024, 768, 16};
    headless_set_display_modes(&desktop, 1, desktop);
    headless_set_high_colour(c.green_bits);
    if (c.windowed) headless_refuse_exclusive(1);
    std::vector<CapturedFrame>& frames = capture_frames();
    ASSERT_TRUE(open_display());
    const HeadlessVideoLog* log = headless_video_log();
    if (!c.windowed) {
        EXPECT_EQ(log->mode_bits, 16u);
    } else {
        EXPECT_EQ(log->cooperative_flags, 0x8u);
    }
    Image* picture = numbered_picture(5);
    SurfaceView view;
    frames.clear();
    present_copy(&view, picture);
    present_copy(&view, picture);  // the borders are cleared in both buffers by now
    ASSERT_EQ(frames.size(), 2u);
    std::vector<uint32_t> expected = expected_screen(picture, 800, 600, 0, 0, 800, 600);
    for (uint32_t& p : expected) p = through_16_bits(p, c.green_bits);
    std::vector<uint32_t> actual = cut(frames[1], 112, 84, 800, 600);
    EXPECT_TRUE(actual == expected) << first_difference(expected, actual, 800);
    if (!c.windowed) {
        // Black around the picture.
        std::vector<uint32_t> top = cut(frames[1], 0, 0, 1024, 84);
        EXPECT_TRUE(std::all_of(top.begin(), top.end(), [](uint32_t p) { return p == 0; }));
    }
    EXPECT_EQ(log->protocol_errors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Display, HighColourDesktop, ::testing::ValuesIn(DEPTH_CASES),
                         [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

// Only where no path works (here a 256-colour desktop and no full screen) does the set-up fail.
TEST_F(ScaledDisplay, WindowOnA256ColourDesktopIsADisplayFailure)
{
    DisplayMode desktop = {1024, 768, 8};
    headless_set_display_modes(&desktop, 1, desktop);
    headless_refuse_exclusive(1);
    EXPECT_FALSE(open_display());
    release_display();
    EXPECT_EQ(headless_video_log()->devices_alive, 0);
    EXPECT_EQ(headless_video_log()->surfaces_alive, 0);
}

}  // namespace
