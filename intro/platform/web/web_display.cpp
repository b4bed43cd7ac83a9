// web_display.cpp -- the display device on a page's canvas: the back buffer is memory of ours in
// the canvas's own bytes (red, green, blue, alpha: the masks its lock reports), which the flip puts
// on the canvas as they are. The browser's animation frames pace the show, so the flip never waits.
#include <cstdlib>

#include "platform/display_device.h"
#include "platform/std/window_emulation.h"
#include "platform/web/web_platform.h"

struct DisplayDevice {
    int32_t exclusive;
    uint32_t width;
    uint32_t height;
};

struct DisplaySurface {
    int32_t primary;
};

static DisplayDevice device_record;
static int32_t device_alive = 0;
static DisplaySurface primary_record = {1};
static DisplaySurface back_record = {0};
static uint32_t* back_pixels = nullptr;  // width x height RGBA pixels, pitch width x 4
static int32_t back_attached = 0;
static int32_t locked = 0;

static void free_surfaces()
{
    std::free(back_pixels);
    back_pixels = nullptr;
    back_attached = 0;
    locked = 0;
}

int32_t display_create(DisplayDevice** device)
{
    *device = nullptr;
    if (device_alive) return DDERR_GENERIC;
    device_record = DisplayDevice{};
    device_alive = 1;
    *device = &device_record;
    return DD_OK;
}

int32_t display_set_cooperative_level(DisplayDevice* device, WindowHandle window, uint32_t flags)
{
    if (device != &device_record || !device_alive || !emulated_window_alive(window)) return DDERR_GENERIC;
    device->exclusive = (flags & DDSCL_FULLSCREEN) && (flags & DDSCL_EXCLUSIVE);
    return DD_OK;
}

// The canvas takes the mode's size; the page scales it up.
int32_t display_set_mode(DisplayDevice* device, uint32_t width, uint32_t height, uint32_t bits_per_pixel)
{
    if (device != &device_record || !device->exclusive || bits_per_pixel != 32 || width == 0 || height == 0 ||
        width > 4096 || height > 4096)
        return DDERR_GENERIC;
    device->width = width;
    device->height = height;
    web_canvas_open(static_cast<int32_t>(width), static_cast<int32_t>(height));
    return DD_OK;
}

int32_t display_create_surface(DisplayDevice* device, SurfaceDesc* desc, DisplaySurface** surface)
{
    *surface = nullptr;
    uint32_t flipping = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    if (device != &device_record || !device->width || back_pixels || (desc->caps & flipping) != flipping ||
        desc->back_buffer_count != 1)
        return DDERR_GENERIC;
    size_t bytes = static_cast<size_t>(device->width) * device->height * 4;
    back_pixels = static_cast<uint32_t*>(std::calloc(bytes, 1));
    if (!back_pixels) return DDERR_GENERIC;
    *surface = &primary_record;
    return DD_OK;
}

uint32_t display_release(DisplayDevice* device)
{
    if (device != &device_record || !device_alive) return 0;
    free_surfaces();
    device_record = DisplayDevice{};
    device_alive = 0;
    return 0;
}

int32_t surface_get_attached(DisplaySurface* surface, uint32_t caps, DisplaySurface** attached)
{
    *attached = nullptr;
    if (surface != &primary_record || !back_pixels || caps != DDSCAPS_BACKBUFFER) return DDERR_GENERIC;
    back_attached = 1;
    *attached = &back_record;
    return DD_OK;
}

int32_t surface_lock(DisplaySurface* surface, SurfaceDesc* desc, uint32_t)
{
    if (surface != &back_record || !back_attached || locked) return DDERR_GENERIC;
    locked = 1;
    desc->width = device_record.width;
    desc->height = device_record.height;
    desc->pitch = static_cast<int32_t>(device_record.width * 4);
    desc->surface = back_pixels;
    desc->rgb_bits = 32;
    desc->red_mask = 0x000000FFu;
    desc->green_mask = 0x0000FF00u;
    desc->blue_mask = 0x00FF0000u;
    return DD_OK;
}

int32_t surface_unlock(DisplaySurface* surface, void* pixels)
{
    if (surface != &back_record || !locked || pixels != back_pixels) return DDERR_GENERIC;
    locked = 0;
    return DD_OK;
}

// The writer of the back buffer has set every byte, alpha too: the canvas takes them as they are.
int32_t surface_flip(DisplaySurface* surface, DisplaySurface*, uint32_t)
{
    if (surface != &primary_record || !back_attached || locked) return DDERR_GENERIC;
    web_canvas_put(reinterpret_cast<const uint8_t*>(back_pixels), static_cast<int32_t>(device_record.width),
                   static_cast<int32_t>(device_record.height));
    return DD_OK;
}

int32_t surface_restore(DisplaySurface* surface)
{
    return surface == &primary_record && back_pixels ? DD_OK : DDERR_GENERIC;
}

uint32_t surface_release(DisplaySurface* surface)
{
    if (surface == &back_record) {
        back_attached = 0;
        locked = 0;
    } else if (surface == &primary_record) {
        free_surfaces();
    }
    return 0;
}

// The canvas takes any mode set_mode is asked for, so the display never needs another mode nor a
// window of the desktop: it lists no modes and knows no desktop mode; the windowed calls are those
// of std/no_windowed_display.cpp.
int32_t display_enum_modes(DisplayDevice* device, DisplayModeFn, void*)
{
    return device == &device_record && device_alive ? DD_OK : DDERR_GENERIC;
}

int32_t display_get_mode(DisplayDevice*, DisplayMode* mode)
{
    *mode = DisplayMode{0, 0, 0};
    return DDERR_UNSUPPORTED;
}

int32_t display_get_monitor_frequency(DisplayDevice*, uint32_t* hz)
{
    *hz = 0;
    return DDERR_UNSUPPORTED;
}
