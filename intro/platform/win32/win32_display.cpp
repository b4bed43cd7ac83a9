// win32_display.cpp -- the display device on DirectDraw: full screen or a window's share of the desktop.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <ddraw.h>

#include "platform/display_device.h"

#if defined(_M_IX86) || defined(__i386__)
// The device, surface and clipper handles are the DirectDraw interface pointers themselves under
// another type, so no wrapper is allocated and the reference counts are DirectDraw's own. Each
// call goes through native() to the interface, and its result comes back unchanged. Where a call
// hands out a new handle, a failure leaves null in it. Surface descriptions are copied field by
// field into the native record for create and lock, and only a successful lock copies them back.
static_assert(sizeof(DDSURFACEDESC) == 108, "the 32-bit surface description is 108 bytes");
#endif

static IDirectDraw* native(DisplayDevice* device)
{
    return reinterpret_cast<IDirectDraw*>(device);
}

static IDirectDrawSurface* native(DisplaySurface* surface)
{
    return reinterpret_cast<IDirectDrawSurface*>(surface);
}

static IDirectDrawClipper* native(DisplayClipper* clipper)
{
    return reinterpret_cast<IDirectDrawClipper*>(clipper);
}

static DisplaySurface* ours(IDirectDrawSurface* surface)
{
    return reinterpret_cast<DisplaySurface*>(surface);
}

// The native record carries the same fields; its size is the native one (108 bytes on 32-bit).
static DDSURFACEDESC to_native(const SurfaceDesc* desc)
{
    // Zeroed first, so the fields SurfaceDesc does not carry, such as the pixel format, reach
    // DirectDraw as 0. DirectDraw also rejects a record whose dwSize is not set.
    DDSURFACEDESC native_desc{};
    native_desc.dwSize = sizeof(DDSURFACEDESC);
    native_desc.dwFlags = desc->flags;
    native_desc.dwHeight = desc->height;
    native_desc.dwWidth = desc->width;
    native_desc.lPitch = desc->pitch;
    native_desc.dwBackBufferCount = desc->back_buffer_count;
    native_desc.lpSurface = desc->surface;
    native_desc.ddsCaps.dwCaps = desc->caps;
    return native_desc;
}

static void from_native(const DDSURFACEDESC& native_desc, SurfaceDesc* desc)
{
    desc->flags = native_desc.dwFlags;
    desc->height = native_desc.dwHeight;
    desc->width = native_desc.dwWidth;
    desc->pitch = native_desc.lPitch;
    desc->back_buffer_count = native_desc.dwBackBufferCount;
    desc->surface = native_desc.lpSurface;
    desc->caps = native_desc.ddsCaps.dwCaps;
    desc->rgb_bits = native_desc.ddpfPixelFormat.dwRGBBitCount;
    desc->red_mask = native_desc.ddpfPixelFormat.dwRBitMask;
    desc->green_mask = native_desc.ddpfPixelFormat.dwGBitMask;
    desc->blue_mask = native_desc.ddpfPixelFormat.dwBBitMask;
}

int32_t display_create(DisplayDevice** device)
{
    IDirectDraw* direct_draw = nullptr;
    HRESULT result = DirectDrawCreate(nullptr, &direct_draw, nullptr);
    *device = SUCCEEDED(result) ? reinterpret_cast<DisplayDevice*>(direct_draw) : nullptr;
    return result;
}

int32_t display_set_cooperative_level(DisplayDevice* device, WindowHandle window, uint32_t flags)
{
    return native(device)->SetCooperativeLevel(reinterpret_cast<HWND>(window), flags);
}

int32_t display_set_mode(DisplayDevice* device, uint32_t width, uint32_t height, uint32_t bits_per_pixel)
{
    return native(device)->SetDisplayMode(width, height, bits_per_pixel);
}

// DirectDraw passes its callback a single context pointer, so the caller's function and its
// context travel together in this record.
struct ModeListing {
    DisplayModeFn fn;
    void* context;
};

static HRESULT WINAPI list_mode(DDSURFACEDESC* native_desc, void* context)
{
    const ModeListing* listing = static_cast<const ModeListing*>(context);
    DisplayMode mode = {native_desc->dwWidth, native_desc->dwHeight, native_desc->ddpfPixelFormat.dwRGBBitCount};
    // A non-zero answer from the caller's function goes on to the next mode, 0 ends the listing.
    return listing->fn(&mode, listing->context) ? DDENUMRET_OK : DDENUMRET_CANCEL;
}

int32_t display_enum_modes(DisplayDevice* device, DisplayModeFn fn, void* context)
{
    // The record can live on the stack because EnumDisplayModes makes all its callbacks before it
    // returns.
    ModeListing listing = {fn, context};
    return native(device)->EnumDisplayModes(0, nullptr, &listing, list_mode);
}

int32_t display_get_mode(DisplayDevice* device, DisplayMode* mode)
{
    // Zeroed because the mode is filled from this record even when the call fails.
    DDSURFACEDESC native_desc{};
    native_desc.dwSize = sizeof(DDSURFACEDESC);
    HRESULT result = native(device)->GetDisplayMode(&native_desc);
    *mode = DisplayMode{native_desc.dwWidth, native_desc.dwHeight, native_desc.ddpfPixelFormat.dwRGBBitCount};
    return result;
}

int32_t display_get_monitor_frequency(DisplayDevice* device, uint32_t* hz)
{
    DWORD frequency = 0;
    HRESULT result = native(device)->GetMonitorFrequency(&frequency);
    *hz = SUCCEEDED(result) ? frequency : 0;
    return result;
}

int32_t display_wait_for_vertical_blank(DisplayDevice* device, uint32_t flags)
{
    return native(device)->WaitForVerticalBlank(flags, nullptr);
}

int32_t display_create_clipper(DisplayDevice* device, DisplayClipper** clipper)
{
    IDirectDrawClipper* created = nullptr;
    HRESULT result = native(device)->CreateClipper(0, &created, nullptr);
    *clipper = SUCCEEDED(result) ? reinterpret_cast<DisplayClipper*>(created) : nullptr;
    return result;
}

int32_t clipper_set_window(DisplayClipper* clipper, WindowHandle window)
{
    return native(clipper)->SetHWnd(0, reinterpret_cast<HWND>(window));
}

uint32_t clipper_release(DisplayClipper* clipper)
{
    return native(clipper)->Release();
}

int32_t display_create_surface(DisplayDevice* device, SurfaceDesc* desc, DisplaySurface** surface)
{
    // The native copy is dropped after the call, so desc keeps the caller's values here, unlike in
    // surface_lock.
    DDSURFACEDESC native_desc = to_native(desc);
    IDirectDrawSurface* created = nullptr;
    HRESULT result = native(device)->CreateSurface(&native_desc, &created, nullptr);
    *surface = SUCCEEDED(result) ? ours(created) : nullptr;
    return result;
}

uint32_t display_release(DisplayDevice* device)
{
    return native(device)->Release();
}

int32_t surface_get_attached(DisplaySurface* surface, uint32_t caps, DisplaySurface** attached)
{
    DDSCAPS native_caps{};
    native_caps.dwCaps = caps;
    IDirectDrawSurface* found = nullptr;
    // GetAttachedSurface adds a reference to the surface it finds, so the caller owes it a
    // surface_release.
    HRESULT result = native(surface)->GetAttachedSurface(&native_caps, &found);
    *attached = SUCCEEDED(result) ? ours(found) : nullptr;
    return result;
}

int32_t surface_lock(DisplaySurface* surface, SurfaceDesc* desc, uint32_t flags)
{
    DDSURFACEDESC native_desc = to_native(desc);
    HRESULT result = native(surface)->Lock(nullptr, &native_desc, flags, nullptr);
    // The pixel pointer and the pitch arrive here; a failed lock leaves desc as it was. Rows are
    // pitch bytes apart, which can be more than width times the pixel size.
    if (SUCCEEDED(result)) {
        from_native(native_desc, desc);
    }
    return result;
}

int32_t surface_unlock(DisplaySurface* surface, void* pixels)
{
    return native(surface)->Unlock(pixels);
}

int32_t surface_flip(DisplaySurface* surface, DisplaySurface* target_override, uint32_t flags)
{
    // A null override stays null through the cast, and DirectDraw then flips to the next buffer of
    // the chain.
    return native(surface)->Flip(native(target_override), flags);
}

int32_t surface_restore(DisplaySurface* surface)
{
    // Restore brings back the memory of a lost surface but not its picture, which has to be drawn
    // again.
    return native(surface)->Restore();
}

uint32_t surface_release(DisplaySurface* surface)
{
    return native(surface)->Release();
}

int32_t surface_set_clipper(DisplaySurface* surface, DisplayClipper* clipper)
{
    // A null clipper detaches the one the surface has.
    return native(surface)->SetClipper(native(clipper));
}

int32_t surface_blt(DisplaySurface* target, const PixelRect* target_rect, DisplaySurface* source,
                    const PixelRect* source_rect, uint32_t flags)
{
    // Both rectangles are read here, so neither may be null, although Blt itself takes null for a
    // whole surface. Right and bottom are exclusive: {0, 0, 640, 480} covers 640 x 480 pixels.
    // Rectangles of different sizes make Blt stretch the picture.
    RECT to = {target_rect->left, target_rect->top, target_rect->right, target_rect->bottom};
    RECT from = {source_rect->left, source_rect->top, source_rect->right, source_rect->bottom};
    return native(target)->Blt(&to, native(source), &from, flags, nullptr);
}
