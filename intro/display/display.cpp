// display.cpp -- full-screen 400 x 300 x 32 with a flipping primary and one back buffer.
#include "display/display.h"

#include <cstring>

#include "platform/display_device.h"
#include "shell/main_window.h"

static DisplayDevice* direct_draw = nullptr;
static DisplaySurface* front_surface = nullptr;
static DisplaySurface* draw_surface = nullptr;
static SurfaceDesc surface_desc = {108, 0, 0, 0, 0, 0, nullptr, 0};

int32_t init_display()
{
    if (!main_window) return 0;
    if (display_create(&direct_draw) != DD_OK) return 0;
    if (display_set_cooperative_level(direct_draw, main_window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE | DDSCL_ALLOWREBOOT) !=
        DD_OK)
        return 0;
    if (display_set_mode(direct_draw, 400, 300, 32) != DD_OK) return 0;
    surface_desc.size = 108;
    surface_desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    surface_desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    surface_desc.back_buffer_count = 1;
    if (display_create_surface(direct_draw, &surface_desc, &front_surface) != DD_OK) return 0;
    if (surface_get_attached(front_surface, DDSCAPS_BACKBUFFER, &draw_surface) != DD_OK) return 0;

    SurfaceView view;
    if (!lock_draw_surface(&view)) return 1;
    uint8_t* row = reinterpret_cast<uint8_t*>(view.pixels);
    for (int32_t y = 0; y < view.height; ++y) {
        std::memset(row, 0, static_cast<size_t>(view.width) * 4);
        row += view.pitch;
    }
    unlock_and_present();
    return 1;
}

int32_t lock_draw_surface(SurfaceView* view)
{
    if (surface_lock(draw_surface, &surface_desc, DDLOCK_WAIT | DDLOCK_WRITEONLY) != DD_OK) return 0;
    view->width = static_cast<int32_t>(surface_desc.width);
    view->height = static_cast<int32_t>(surface_desc.height);
    view->pitch = surface_desc.pitch;
    view->pixels = static_cast<uint32_t*>(surface_desc.surface);
    return 1;
}

int32_t unlock_and_present()
{
    if (surface_unlock(draw_surface, surface_desc.surface) != DD_OK) return 0;
    for (;;) {
        int32_t result = surface_flip(front_surface, nullptr, 0);
        if (result == DDERR_SURFACELOST) {
            surface_restore(front_surface);
            return 1;
        }
        if (result != DDERR_WASSTILLDRAWING) return 1;
    }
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
    display_release(direct_draw);
    direct_draw = nullptr;
}
