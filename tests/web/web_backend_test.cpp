// web_backend_test.cpp -- the web backend's display (alone and under the show's presenters), wave
// output and cursor, built natively against a stand-in for the page's JavaScript: the pixels the
// canvas receives, the ring the sound device plays and the position it reports, the cursor the page
// hides.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/display.h"
#include "fx/image.h"
#include "platform/cursor.h"
#include "platform/display_device.h"
#include "platform/std/wave_device.h"
#include "platform/std/window_emulation.h"
#include "platform/web/web_platform.h"
#include "shell/fade.h"
#include "shell/frame_loop.h"

namespace {

// What the page was asked to do.
struct Page {
    int32_t canvas_width = 0;
    int32_t canvas_height = 0;
    std::vector<uint8_t> shown;  // the last RGBA picture put on the canvas
    int32_t puts = 0;
    int32_t cursor_hidden = 0;
    // Stays 0 until the backend asks for audio.
    int32_t audio_rate = 0;
    // The answer web_audio_open gives; a test sets it to 0 to play a page that can't start audio.
    int32_t audio_opens_ok = 1;
    // Points at the caller's samples and owns nothing; null while nothing plays.
    const int16_t* ring = nullptr;
    // Counted in stereo frames, so one unit is two samples or four bytes.
    uint32_t ring_frames = 0;
    // No audio runs here, so a test sets this by hand to move the position.
    uint32_t played = 0;
    int32_t stops = 0;
    int32_t closes = 0;
};
// The page functions below take no context argument, so what they record has to be global.
Page page;

}  // namespace

extern "C" {
// The backend calls these functions by their C names, so they sit outside the unnamed namespace,
// which would hide them from the linker.
void web_canvas_open(int32_t width, int32_t height)
{
    page.canvas_width = width;
    page.canvas_height = height;
}
void web_canvas_put(const uint8_t* rgba, int32_t width, int32_t height)
{
    // The picture is copied, so a test can examine it whatever later happens to the backend's
    // buffer. The cast comes before the multiplications so that the size is computed in size_t.
    page.shown.assign(rgba, rgba + static_cast<size_t>(width) * height * 4);
    ++page.puts;
}
void web_cursor_hide(int32_t hidden)
{
    page.cursor_hidden = hidden;
}
int32_t web_audio_open(int32_t rate)
{
    page.audio_rate = rate;
    return page.audio_opens_ok;
}
void web_audio_play(const int16_t* ring, uint32_t frames)
{
    page.ring = ring;
    page.ring_frames = frames;
    // A new ring starts its position at 0.
    page.played = 0;
}
void web_audio_stop()
{
    page.ring = nullptr;
    page.played = 0;
    ++page.stops;
}
void web_audio_close()
{
    ++page.closes;
}
uint32_t web_audio_played()
{
    return page.played;
}
}

// Gives the window emulation its native operations without opening a real window: creation reports
// success and painting has no drawing context.
const WindowBackend window_backend = {
    .create = [](PlatformWindow*, const char*, const char*, uint32_t, int32_t, int32_t, int32_t, int32_t) { return 1; },
    .show = [](PlatformWindow*, int32_t) { return 0; },
    .begin_paint = [](PlatformWindow*) -> void* { return nullptr; },
};

namespace {

class WebBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both the page record and the emulated windows are global and would otherwise carry over
        // from the test before.
        page = Page{};
        emulated_windows_reset();
    }
};

// A window class needs a procedure; this one leaves all messages to the default handling.
intptr_t ignore_messages(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return window_default_proc(window, message, wparam, lparam);
}

WindowHandle make_window()
{
    WindowClass window_class{};
    window_class.window_proc = ignore_messages;
    // The name must match the one given to window_create below, which finds the class by it.
    window_class.class_name = "test";
    window_register_class(&window_class);
    return window_create(0, "test", "test", 0, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
}

// The back buffer is in the canvas's own bytes, as its lock says: an asymmetric fixture written as
// R, G, B, A bytes reaches the canvas as it is, in the same places.
TEST_F(WebBackend, FlipPutsTheSurfacesBytesOnTheCanvasAsTheyAre)
{
    WindowHandle window = make_window();
    ASSERT_NE(window, nullptr);
    DisplayDevice* device = nullptr;
    ASSERT_EQ(display_create(&device), DD_OK);
    ASSERT_EQ(display_set_cooperative_level(device, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE), DD_OK);
    ASSERT_EQ(display_set_mode(device, 400, 300, 32), DD_OK);
    EXPECT_EQ(page.canvas_width, 400);
    EXPECT_EQ(page.canvas_height, 300);
    SurfaceDesc desc{108, DDSD_CAPS | DDSD_BACKBUFFERCOUNT, 0, 0, 0, 1, nullptr,
                     DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0, 0, 0};
    DisplaySurface* front = nullptr;
    DisplaySurface* back = nullptr;
    ASSERT_EQ(display_create_surface(device, &desc, &front), DD_OK);
    ASSERT_EQ(surface_get_attached(front, DDSCAPS_BACKBUFFER, &back), DD_OK);

    ASSERT_EQ(surface_lock(back, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY), DD_OK);
    EXPECT_EQ(desc.width, 400u);
    EXPECT_EQ(desc.height, 300u);
    ASSERT_EQ(desc.pitch, 1600);
    EXPECT_EQ(desc.rgb_bits, 32u);
    EXPECT_EQ(desc.red_mask, 0x000000FFu) << "red in the first byte";
    EXPECT_EQ(desc.green_mask, 0x0000FF00u);
    EXPECT_EQ(desc.blue_mask, 0x00FF0000u);
    EXPECT_NE(surface_lock(back, &desc, 0), DD_OK) << "a second lock before the unlock";
    EXPECT_NE(surface_flip(front, nullptr, 0), DD_OK) << "a flip while locked";
    auto* bytes = static_cast<uint8_t*>(desc.surface);
    std::memset(bytes, 0, 1600 * 300);
    const uint8_t red[4] = {0xFF, 0x00, 0x00, 0xFF};
    const uint8_t green[4] = {0x00, 0xFF, 0x00, 0xFF};
    const uint8_t blue[4] = {0x00, 0x00, 0xFF, 0xFF};
    const uint8_t last[4] = {0x12, 0x34, 0x56, 0x78};
    std::memcpy(bytes, red, 4);  // (0, 0)
    std::memcpy(bytes + 4, green, 4);  // (1, 0)
    std::memcpy(bytes + 1600, blue, 4);  // (0, 1)
    std::memcpy(bytes + 1600 * 300 - 4, last, 4);  // (399, 299)
    ASSERT_EQ(surface_unlock(back, desc.surface), DD_OK);
    ASSERT_EQ(surface_flip(front, nullptr, 0), DD_OK);

    ASSERT_EQ(page.shown.size(), 400u * 300 * 4);
    EXPECT_EQ(0, std::memcmp(page.shown.data(), bytes, page.shown.size()));
    EXPECT_EQ(0, std::memcmp(&page.shown[0], red, 4));
    EXPECT_EQ(0, std::memcmp(&page.shown[4], green, 4));
    EXPECT_EQ(0, std::memcmp(&page.shown[1600], blue, 4));
    EXPECT_EQ(0, std::memcmp(&page.shown[1600 * 300 - 4], last, 4));
    surface_release(back);
    surface_release(front);
    display_release(device);
}

// The show's presenters through the display on the canvas: written in one pass into the canvas's
// bytes, the picture is what the 0x00RRGGBB words of a native surface, swapped into R, G, B, 255,
// show: each channel c x factor >> 8 (the fade's; the copy's keeps it), whatever the image's top
// byte. The display's clear before the first frame is all zero.
TEST_F(WebBackend, PresentersPutOnTheCanvasWhatTheSwappedNativeSurfaceShows)
{
    WindowHandle window = make_window();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(init_display(window), 1);
    ASSERT_EQ(page.puts, 1);
    int32_t not_zero = 0;
    for (uint8_t byte : page.shown) not_zero += byte != 0;
    EXPECT_EQ(not_zero, 0) << "the cleared canvas (black on the page's opaque canvas)";

    Image* image = image_create(400, 300);
    ASSERT_NE(image, nullptr);
    std::mt19937 random(21);
    for (int32_t i = 0; i < 400 * 300; ++i) image->pixels[i] = static_cast<uint32_t>(random());
    image->pixels[0] = 0x00FF0000u;  // red at (0, 0)
    image->pixels[1] = 0x8000FF00u;  // green at (1, 0), a top byte that must not show
    image->pixels[400] = 0xFF0000FFu;  // blue at (0, 1)
    image->pixels[400 * 300 - 1] = 0xFFFFFFFFu;

    struct Case {
        int32_t (*present)(SurfaceView*, Image*);
        float level;
        uint32_t factor;
    } cases[] = {
        {present_copy, 0.0f, 257},  // the copy ignores the level
        {present_faded, 0.0f, 2},
        {present_faded, 1.4f, 3},
        {present_faded, 127.5f, 130},  // ties to even
        {present_faded, 200.2f, 202},
        {present_faded, 254.0f, 256},
        {present_faded, 255.0f, 257},
    };
    for (const Case& c : cases) {
        fade_level = c.level;
        int32_t puts = page.puts;
        SurfaceView view{};
        c.present(&view, image);
        ASSERT_EQ(page.puts, puts + 1) << c.level;
        EXPECT_EQ(view.order, PIXELS_RGBA);
        ASSERT_EQ(page.shown.size(), 400u * 300 * 4);
        int32_t wrong = 0;
        for (int32_t i = 0; i < 400 * 300; ++i) {
            uint32_t p = image->pixels[i];
            // The native surface's word, as the presenters write it there.
            uint32_t word = ((p >> 16 & 0xFFu) * c.factor >> 8) << 16 | ((p >> 8 & 0xFFu) * c.factor >> 8) << 8 |
                            ((p & 0xFFu) * c.factor >> 8);
            const uint8_t expected[4] = {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                                         static_cast<uint8_t>(word), 0xFF};
            wrong += std::memcmp(&page.shown[static_cast<size_t>(i) * 4], expected, 4) != 0;
        }
        EXPECT_EQ(wrong, 0) << "factor " << c.factor;
        if (c.factor == 257) {
            const uint8_t corners[][4] = {{0xFF, 0, 0, 0xFF}, {0, 0xFF, 0, 0xFF}, {0, 0, 0xFF, 0xFF}};
            EXPECT_EQ(0, std::memcmp(&page.shown[0], corners[0], 4));
            EXPECT_EQ(0, std::memcmp(&page.shown[4], corners[1], 4));
            EXPECT_EQ(0, std::memcmp(&page.shown[1600], corners[2], 4));
        }
    }
    release_display();
}

// The ring is handed to the page to loop over; the position is the frames the page has played, in
// bytes, back to 0 after a reset.
TEST_F(WebBackend, WaveOutPlaysTheLoopingRingAndReportsThePlayedFrames)
{
    WaveFormat mono{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    WaveFormat stereo{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    WaveDevice* device = nullptr;
    EXPECT_EQ(wave_out_open(&device, WAVE_MAPPER, &mono, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    // A page without sound gets the silent device: the page is handed nothing to play.
    page.audio_opens_ok = 0;
    ASSERT_EQ(wave_out_open(&device, WAVE_MAPPER, &stereo, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_TRUE(wave_device_is_silent());
    EXPECT_EQ(wave_out_close(device), MMSYSERR_NOERROR);
    EXPECT_EQ(page.closes, 0);
    page.audio_opens_ok = 1;
    ASSERT_EQ(wave_out_open(&device, WAVE_MAPPER, &stereo, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(page.audio_rate, 44100);

    std::vector<int16_t> ring(2 * 8840);
    WaveHeader header{};
    header.data = reinterpret_cast<char*>(ring.data());
    header.buffer_length = static_cast<uint32_t>(ring.size() * 2);
    header.flags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.loops = 0xFFFFFFFFu;
    EXPECT_EQ(wave_out_write(device, &header, sizeof header), WAVERR_UNPREPARED);
    ASSERT_EQ(wave_out_prepare_header(device, &header, sizeof header), MMSYSERR_NOERROR);
    WaveHeader once = header;
    once.flags = WHDR_PREPARED;
    EXPECT_EQ(wave_out_write(device, &once, sizeof once), MMSYSERR_INVALPARAM) << "only a looping buffer plays";
    ASSERT_EQ(wave_out_write(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(page.ring, ring.data());
    EXPECT_EQ(page.ring_frames, 8840u);

    MediaTime time{TIME_BYTES, 0};
    page.played = 12345;
    ASSERT_EQ(wave_out_get_position(device, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.bytes, 12345u * 4);
    EXPECT_EQ(wave_out_unprepare_header(device, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(wave_out_close(device), WAVERR_STILLPLAYING);

    ASSERT_EQ(wave_out_reset(device), MMSYSERR_NOERROR);
    EXPECT_EQ(page.stops, 1);
    EXPECT_TRUE(header.flags & WHDR_DONE);
    ASSERT_EQ(wave_out_get_position(device, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.bytes, 0u);
    EXPECT_EQ(wave_out_unprepare_header(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(wave_out_close(device), MMSYSERR_NOERROR);
    EXPECT_EQ(page.closes, 1);
    EXPECT_EQ(wave_out_get_position(device, &time, sizeof time), MMSYSERR_INVALHANDLE);
}

// The page hides its cursor exactly while the display count is below 0.
TEST_F(WebBackend, CursorIsHiddenWhileTheCountIsNegative)
{
    EXPECT_EQ(cursor_show(0), -1);
    EXPECT_EQ(page.cursor_hidden, 1);
    EXPECT_EQ(cursor_show(0), -2);
    // One show doesn't undo two hides: at -1 the cursor is still hidden, and it returns only when
    // the count reaches 0.
    EXPECT_EQ(cursor_show(1), -1);
    EXPECT_EQ(page.cursor_hidden, 1);
    EXPECT_EQ(cursor_show(1), 0);
    EXPECT_EQ(page.cursor_hidden, 0);
}

}  // namespace
