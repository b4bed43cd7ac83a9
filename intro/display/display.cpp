// display.cpp -- the 400 x 300 x 32 picture on the screen. Where the display has that mode: full
// screen at 400 x 300 with a flipping primary and one back buffer, the presenters writing straight
// into the back buffer in its own byte order (0x00RRGGBB words, or a page canvas's RGBA bytes).
// Otherwise full screen in another listed mode, or failing that a window, the presenters writing
// into a picture in memory that the present scales whole-pixel onto the screen (converted to 16-bit
// pixels on a 16-bit display), centred with black around it. Every present is
// paced to the display's refresh where it did not wait for the display itself.
#include "display/display.h"

#include <cstring>

#include "display/display_fit.h"
#include "display/frame_pacing.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/threads.h"

static WindowHandle display_window = nullptr;  // the window init_display was given
static DisplayDevice* direct_draw = nullptr;
static DisplaySurface* front_surface = nullptr;
static DisplaySurface* draw_surface = nullptr;  // the back buffer; the offscreen surface when windowed
static DisplayClipper* clipper = nullptr;
static SurfaceDesc surface_desc = {108, 0, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0};

static DisplayMode mode_set = {0, 0, 0};  // the full-screen mode init_display set; none when windowed
static int32_t scaled = 0;  // the presenters draw into picture, and the present scales it
static int32_t windowed = 0;  // draw_surface is blitted into the window's client area
static int32_t borders_to_clear = 0;  // buffers whose area around the picture may not be black yet
static uint32_t picture[PICTURE_WIDTH * PICTURE_HEIGHT];
static FramePacer pacer = {0, 0, 0};

// Brings lost surfaces back, with the full-screen mode where the display has left it (the user
// switched to another program and back). While the user is away the restore fails: the next frame
// tries again, after a short sleep so that a program in the background does not spin.
static void restore_surfaces()
{
    int32_t result = surface_restore(front_surface);
    if (result == DDERR_WRONGMODE && mode_set.width && window_foreground() == display_window) {
        display_set_mode(direct_draw, mode_set.width, mode_set.height, mode_set.bits_per_pixel);
        result = surface_restore(front_surface);
    }
    if (result == DD_OK && windowed) result = surface_restore(draw_surface);
    if (result == DD_OK) {
        borders_to_clear = 2;  // restored memory holds anything
    } else {
        thread_sleep(10);
    }
}

// Bytes per pixel of the last locked surface: 2 at 16 bits, else 4.
static int32_t pixel_bytes()
{
    return surface_desc.rgb_bits == 16 ? 2 : 4;
}

static int32_t lock_back_buffer(SurfaceView* view)
{
    int32_t result = surface_lock(draw_surface, &surface_desc, DDLOCK_WAIT | DDLOCK_WRITEONLY);
    if (result == DDERR_SURFACELOST) restore_surfaces();
    if (result != DD_OK) return 0;
    view->width = static_cast<int32_t>(surface_desc.width);
    view->height = static_cast<int32_t>(surface_desc.height);
    view->pitch = surface_desc.pitch;
    view->pixels = static_cast<uint32_t*>(surface_desc.surface);
    // Red in the low byte (no 16-bit layout has it there): a surface of the canvas's own bytes.
    view->order = (surface_desc.red_mask & 0xFFu) ? PIXELS_RGBA : PIXELS_XRGB;
    return 1;
}

static int32_t unlock_and_flip()
{
    if (surface_unlock(draw_surface, surface_desc.surface) != DD_OK) return 0;
    for (;;) {
        int32_t result = surface_flip(front_surface, nullptr, 0);
        if (result == DDERR_SURFACELOST) {
            restore_surfaces();
            return 1;
        }
        if (result != DDERR_WASSTILLDRAWING) return 1;
    }
}

// The flipping primary with its back buffer, the back buffer cleared and shown.
static int32_t init_flipping()
{
    surface_desc.size = 108;
    surface_desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    surface_desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    surface_desc.back_buffer_count = 1;
    if (display_create_surface(direct_draw, &surface_desc, &front_surface) != DD_OK) return 0;
    if (surface_get_attached(front_surface, DDSCAPS_BACKBUFFER, &draw_surface) != DD_OK) return 0;

    SurfaceView view;
    if (!lock_back_buffer(&view)) return 1;
    uint8_t* row = reinterpret_cast<uint8_t*>(view.pixels);
    for (int32_t y = 0; y < view.height; ++y) {
        // (All zero in the canvas's bytes too: black on its opaque canvas.)
        std::memset(row, 0, static_cast<size_t>(view.width) * pixel_bytes());
        row += view.pitch;
    }
    unlock_and_flip();
    return 1;
}

static int32_t consider_mode(const DisplayMode* mode, void* context)
{
    mode_choice_consider(static_cast<ModeChoice*>(context), mode);
    return 1;
}

// Sets the listed mode the picture fits best, else the desktop's size at 32 bits, else (on a 16-bit
// desktop) the desktop's own mode; 0 when none can be set.
static int32_t set_listed_mode()
{
    DisplayMode desktop = {0, 0, 0};
    display_get_mode(direct_draw, &desktop);
    ModeChoice choice = mode_choice_begin(desktop);
    display_enum_modes(direct_draw, consider_mode, &choice);
    DisplayMode tries[3] = {mode_choice_result(&choice), {desktop.width, desktop.height, 32}, {0, 0, 0}};
    if (desktop.bits_per_pixel == 16) tries[2] = desktop;
    for (const DisplayMode& mode : tries) {
        if (mode.width == 0 || mode.height == 0) continue;
        if (display_set_mode(direct_draw, mode.width, mode.height, mode.bits_per_pixel) == DD_OK) {
            mode_set = mode;
            return 1;
        }
    }
    return 0;
}

// A window on the desktop whose client area is the picture at the largest whole scale that fits,
// centred; the frames go through an offscreen surface of that size blitted into it.
static int32_t init_windowed()
{
    if (display_set_cooperative_level(direct_draw, display_window, DDSCL_NORMAL) != DD_OK) return 0;
    DisplayMode desktop = {0, 0, 0};
    // The present converts the picture to an offscreen surface of the desktop's format: 32 or 16 bits.
    if (display_get_mode(direct_draw, &desktop) != DD_OK ||
        (desktop.bits_per_pixel != 32 && desktop.bits_per_pixel != 16))
        return 0;
    int32_t scale = windowed_scale(desktop);
    int32_t width = PICTURE_WIDTH * scale;
    int32_t height = PICTURE_HEIGHT * scale;
    SurfaceDesc primary = {108, DDSD_CAPS, 0, 0, 0, 0, nullptr, DDSCAPS_PRIMARYSURFACE, 0, 0, 0, 0};
    if (display_create_surface(direct_draw, &primary, &front_surface) != DD_OK) return 0;
    if (display_create_clipper(direct_draw, &clipper) != DD_OK) return 0;
    if (clipper_set_window(clipper, display_window) != DD_OK) return 0;
    if (surface_set_clipper(front_surface, clipper) != DD_OK) return 0;
    SurfaceDesc offscreen = {108,     DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT,
                             static_cast<uint32_t>(height), static_cast<uint32_t>(width), 0, 0, nullptr,
                             DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY, 0, 0, 0, 0};
    if (display_create_surface(direct_draw, &offscreen, &draw_surface) != DD_OK) return 0;
    // The window keeps the style it was created with.
    PixelRect frame = {0, 0, width, height};
    window_adjust_rect(&frame, WS_OVERLAPPEDWINDOW, 0);
    window_move(display_window, (static_cast<int32_t>(desktop.width) - width) / 2 + frame.left,
                (static_cast<int32_t>(desktop.height) - height) / 2 + frame.top, frame.right - frame.left,
                frame.bottom - frame.top, 1);
    windowed = 1;
    return 1;
}

static int32_t set_up_display()
{
    if (display_create(&direct_draw) != DD_OK) return 0;
    if (display_set_cooperative_level(direct_draw, display_window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT) ==
        DD_OK) {
        if (display_set_mode(direct_draw, 400, 300, 32) == DD_OK) {
            mode_set = DisplayMode{400, 300, 32};
            return init_flipping();
        }
        if (set_listed_mode()) {
            if (!init_flipping()) return 0;
            scaled = 1;
            borders_to_clear = 2;
            return 1;
        }
    }
    if (!init_windowed()) return 0;
    scaled = 1;
    return 1;
}

int32_t init_display(WindowHandle window)
{
    display_window = window;
    if (!display_window || !set_up_display()) return 0;
    uint32_t hz = 0;
    display_get_monitor_frequency(direct_draw, &hz);
    pacer = frame_pacer_begin(hz);
    return 1;
}

int32_t lock_draw_surface(SurfaceView* view)
{
    if (!scaled) return lock_back_buffer(view);
    *view = SurfaceView{picture, PICTURE_WIDTH, PICTURE_HEIGHT, PICTURE_WIDTH * 4, PIXELS_XRGB};
    return 1;
}

// Scales the picture onto the draw surface and shows it: flipped in full screen, blitted to the
// window's client area otherwise. A lost surface costs the frame. The surfaces scaled onto are the
// desktop's, 0x00RRGGBB or 16-bit: the page's canvas takes the picture's own size, never scaled.
static int32_t present_scaled()
{
    SurfaceView target;
    if (!lock_back_buffer(&target)) return 0;
    PictureFit fit = fit_picture(target.width, target.height);
    if (surface_desc.rgb_bits == 16)
        scale_picture_high_colour(picture, &target, fit, borders_to_clear > 0, surface_desc.green_mask == 0x07E0u ? 6 : 5);
    else
        scale_picture(picture, &target, fit, borders_to_clear > 0);
    if (borders_to_clear > 0) --borders_to_clear;
    if (!windowed) return unlock_and_flip();
    if (surface_unlock(draw_surface, surface_desc.surface) != DD_OK) return 0;
    int32_t x = 0;
    int32_t y = 0;
    window_client_to_screen(display_window, &x, &y);
    PixelRect to = {x, y, x + target.width, y + target.height};
    PixelRect from = {0, 0, target.width, target.height};
    if (surface_blt(front_surface, &to, draw_surface, &from, DDBLT_WAIT) == DDERR_SURFACELOST) restore_surfaces();
    display_wait_for_vertical_blank(direct_draw, DDWAITVB_BLOCKBEGIN);
    return 1;
}

// Where the flip (or the wait for the blank) came back without waiting for the display, the loop
// waits for the next refresh itself, so it draws at most about one frame per refresh.
int32_t unlock_and_present()
{
    int32_t shown = scaled ? present_scaled() : unlock_and_flip();
    uint64_t until = frame_pacer_wait_until(&pacer, clock_microseconds());
    if (until) clock_wait_until(until);
    return shown;
}

void release_display()
{
    if (!direct_draw) return;
    if (draw_surface) {
        surface_release(draw_surface);
        draw_surface = nullptr;
    }
    if (front_surface) {
        surface_release(front_surface);
        front_surface = nullptr;
    }
    if (clipper) {
        clipper_release(clipper);
        clipper = nullptr;
    }
    display_release(direct_draw);
    direct_draw = nullptr;
    mode_set = DisplayMode{0, 0, 0};
    pacer = FramePacer{0, 0, 0};
    scaled = 0;
    windowed = 0;
    borders_to_clear = 0;
}
