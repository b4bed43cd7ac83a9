// sdl_display.cpp -- the full-screen display through an SDL renderer: a streaming 32-bit texture
// as the back buffer, scaled to the screen by the largest whole factor that fits, centred with black
// around, presented with vsync where the renderer has it.
#include <cstdio>

#include "platform/display_device.h"
#include "platform/sdl/sdl_platform.h"

struct DisplayDevice {
    PlatformWindow* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    uint32_t width;
    uint32_t height;
    int32_t exclusive;
    int32_t lost;
    int32_t locked;
    void* locked_pixels;
    int32_t back_attached;
};

// Holds no pixels: both surfaces stand for the device's single texture and are told apart by their
// address.
struct DisplaySurface {
    int32_t primary;
};

static DisplayDevice device_record;
static int32_t device_alive = 0;
static DisplaySurface primary_record = {1};
static DisplaySurface back_record = {0};

// Null for a foreign surface and for either surface once the device is released, which callers
// turn into an error.
static DisplayDevice* device_of(DisplaySurface* surface)
{
    return device_alive && (surface == &primary_record || surface == &back_record) ? &device_record : nullptr;
}

static int32_t create_texture(DisplayDevice* device)
{
    device->texture = SDL_CreateTexture(device->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                        static_cast<int>(device->width), static_cast<int>(device->height));
    if (!device->texture) {
        std::fprintf(stderr, "intro: no back buffer: %s\n", SDL_GetError());
        return 0;
    }
    SDL_SetTextureBlendMode(device->texture, SDL_BLENDMODE_NONE);  // the top byte never shows
    return 1;
}

void sdl_display_device_lost()
{
    if (device_alive) device_record.lost = 1;
}

int32_t display_create(DisplayDevice** device)
{
    *device = nullptr;
    if (device_alive || !SDL_WasInit(SDL_INIT_VIDEO)) return DDERR_GENERIC;
    device_record = DisplayDevice{};
    device_alive = 1;
    *device = &device_record;
    return DD_OK;
}

int32_t display_set_cooperative_level(DisplayDevice* device, WindowHandle window, uint32_t flags)
{
    if (device != &device_record || !device_alive || !window || !window->alive) return DDERR_GENERIC;
    device->window = window;
    // Marks the window as drawn into; display_release clears this before it calls sdl_window_free.
    window->held_by_display = 1;
    device->exclusive = (flags & DDSCL_FULLSCREEN) && (flags & DDSCL_EXCLUSIVE);
    // The desktop variant keeps the monitor's own mode, and the renderer does the scaling.
    if (device->exclusive && SDL_SetWindowFullscreen(sdl_window_of(window), SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        std::fprintf(stderr, "intro: no full screen: %s\n", SDL_GetError());
        return DDERR_GENERIC;
    }
    return DD_OK;
}

int32_t display_set_mode(DisplayDevice* device, uint32_t width, uint32_t height, uint32_t bits_per_pixel)
{
    if (device != &device_record || !device->exclusive || bits_per_pixel != 32 || width == 0 || height == 0)
        return DDERR_GENERIC;
    if (!device->renderer) {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        device->renderer = SDL_CreateRenderer(sdl_window_of(device->window), -1, SDL_RENDERER_PRESENTVSYNC);
        if (!device->renderer) device->renderer = SDL_CreateRenderer(sdl_window_of(device->window), -1, 0);
        if (!device->renderer) {
            std::fprintf(stderr, "intro: no renderer: %s\n", SDL_GetError());
            return DDERR_GENERIC;
        }
    }
    // The picture is scaled up to the screen by whole pixels, centred; the rest stays black.
    if (SDL_RenderSetLogicalSize(device->renderer, static_cast<int>(width), static_cast<int>(height)) != 0 ||
        SDL_RenderSetIntegerScale(device->renderer, SDL_TRUE) != 0)
        return DDERR_GENERIC;
    device->width = width;
    device->height = height;
    return DD_OK;
}

static DisplayMode mode_of(const SDL_DisplayMode& mode)
{
    // Counts stored bits, not colour bits: a format with 24 bits of colour in 4 bytes is listed as
    // 32, the depth display_set_mode accepts.
    return DisplayMode{static_cast<uint32_t>(mode.w), static_cast<uint32_t>(mode.h),
                       static_cast<uint32_t>(SDL_BYTESPERPIXEL(mode.format) * 8)};
}

int32_t display_enum_modes(DisplayDevice* device, DisplayModeFn fn, void* context)
{
    if (device != &device_record || !device_alive) return DDERR_GENERIC;
    int count = SDL_GetNumDisplayModes(0);
    // Covers the first display only. A mode SDL cannot read is skipped, a zero from fn ends the
    // listing, and the record passed to fn lives only for that call.
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        DisplayMode listed = mode_of(mode);
        if (!fn(&listed, context)) break;
    }
    return DD_OK;
}

int32_t display_get_mode(DisplayDevice* device, DisplayMode* mode)
{
    SDL_DisplayMode desktop;
    if (device != &device_record || !device_alive || SDL_GetDesktopDisplayMode(0, &desktop) != 0) return DDERR_GENERIC;
    *mode = mode_of(desktop);
    return DD_OK;
}

// Every picture size is shown full screen through the renderer's scaling (display_set_mode): the
// windowed calls are those of std/no_windowed_display.cpp.
int32_t display_get_monitor_frequency(DisplayDevice* device, uint32_t* hz)
{
    *hz = 0;
    if (device != &device_record || !device_alive || !device->window) return DDERR_GENERIC;
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(sdl_window_of(device->window), &mode) != 0 || mode.refresh_rate <= 0)
        return DDERR_UNSUPPORTED;
    *hz = static_cast<uint32_t>(mode.refresh_rate);
    return DD_OK;
}

int32_t display_create_surface(DisplayDevice* device, SurfaceDesc* desc, DisplaySurface** surface)
{
    *surface = nullptr;
    uint32_t flipping = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    // Needs the renderer from display_set_mode, all three flags and exactly one back buffer. An
    // existing texture means the primary surface is already out.
    if (device != &device_record || !device->renderer || device->texture || (desc->caps & flipping) != flipping ||
        desc->back_buffer_count != 1)
        return DDERR_GENERIC;
    if (!create_texture(device)) return DDERR_GENERIC;
    *surface = &primary_record;
    return DD_OK;
}

uint32_t display_release(DisplayDevice* device)
{
    if (device != &device_record || !device_alive) return 0;
    // The texture goes before its renderer, because destroying a renderer frees its textures, and
    // the renderer goes before the window it draws into.
    if (device->texture) SDL_DestroyTexture(device->texture);
    if (device->renderer) SDL_DestroyRenderer(device->renderer);
    if (device->window) {
        SDL_Window* sdl = sdl_window_of(device->window);
        if (device->window->alive && sdl) SDL_SetWindowFullscreen(sdl, 0);
        device->window->held_by_display = 0;
        // A window destroyed while the display held it can have its SDL window freed now.
        sdl_window_free(device->window);
    }
    device_record = DisplayDevice{};
    device_alive = 0;
    return 0;
}

int32_t surface_get_attached(DisplaySurface* surface, uint32_t caps, DisplaySurface** attached)
{
    *attached = nullptr;
    DisplayDevice* device = device_of(surface);
    if (!device || surface != &primary_record || !device->texture || caps != DDSCAPS_BACKBUFFER) return DDERR_GENERIC;
    // surface_lock refuses the back buffer until this is set.
    device->back_attached = 1;
    *attached = &back_record;
    return DD_OK;
}

int32_t surface_lock(DisplaySurface* surface, SurfaceDesc* desc, uint32_t)
{
    DisplayDevice* device = device_of(surface);
    if (!device || surface != &back_record || !device->back_attached || !device->texture || device->locked)
        return DDERR_GENERIC;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(device->texture, nullptr, &pixels, &pitch) != 0) return DDERR_GENERIC;
    device->locked = 1;
    device->locked_pixels = pixels;
    desc->width = device->width;
    desc->height = device->height;
    desc->pitch = pitch;
    desc->surface = pixels;
    desc->rgb_bits = 32;
    desc->red_mask = 0x00FF0000u;
    desc->green_mask = 0x0000FF00u;
    desc->blue_mask = 0x000000FFu;
    return DD_OK;
}

int32_t surface_unlock(DisplaySurface* surface, void* pixels)
{
    DisplayDevice* device = device_of(surface);
    if (!device || surface != &back_record || !device->locked || pixels != device->locked_pixels) return DDERR_GENERIC;
    SDL_UnlockTexture(device->texture);
    device->locked = 0;
    device->locked_pixels = nullptr;
    return DD_OK;
}

int32_t surface_flip(DisplaySurface* surface, DisplaySurface*, uint32_t)
{
    DisplayDevice* device = device_of(surface);
    if (!device || surface != &primary_record || !device->texture || device->locked) return DDERR_GENERIC;
    if (device->lost) return DDERR_SURFACELOST;
    SDL_SetRenderDrawColor(device->renderer, 0, 0, 0, 255);
    SDL_RenderClear(device->renderer);
    SDL_RenderCopy(device->renderer, device->texture, nullptr, nullptr);
    SDL_RenderPresent(device->renderer);
    return DD_OK;
}

int32_t surface_restore(DisplaySurface* surface)
{
    DisplayDevice* device = device_of(surface);
    if (!device || surface != &primary_record || device->locked) return DDERR_GENERIC;
    // The reset device's textures are gone: the back buffer is made anew.
    if (device->texture) SDL_DestroyTexture(device->texture);
    device->texture = nullptr;
    // On failure the texture stays null and lost stays set, so locks and flips are refused and the
    // restore can be tried again.
    if (!create_texture(device)) return DDERR_GENERIC;
    device->lost = 0;
    return DD_OK;
}

uint32_t surface_release(DisplaySurface* surface)
{
    DisplayDevice* device = device_of(surface);
    if (!device) return 0;
    if (surface == &back_record) {
        device->back_attached = 0;
        // Ends a lock the caller left open, which would otherwise block flips and restores.
        if (device->locked) SDL_UnlockTexture(device->texture);
        device->locked = 0;
    } else if (device->texture) {
        // Releases are not counted: the first one frees the texture, after which
        // display_create_surface can make another.
        SDL_DestroyTexture(device->texture);
        device->texture = nullptr;
    }
    return 0;
}
