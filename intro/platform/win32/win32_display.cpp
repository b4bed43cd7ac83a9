// win32_display.cpp -- the full-screen display device on DirectDraw.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <ddraw.h>

#include "platform/display_device.h"

#if defined(_M_IX86) || defined(__i386__)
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

static DisplaySurface* ours(IDirectDrawSurface* surface)
{
    return reinterpret_cast<DisplaySurface*>(surface);
}

// The native record carries the same fields; its size is the native one (108 bytes on 32-bit).
static DDSURFACEDESC to_native(const SurfaceDesc* desc)
{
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

int32_t display_create_surface(DisplayDevice* device, SurfaceDesc* desc, DisplaySurface** surface)
{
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
    HRESULT result = native(surface)->GetAttachedSurface(&native_caps, &found);
    *attached = SUCCEEDED(result) ? ours(found) : nullptr;
    return result;
}

int32_t surface_lock(DisplaySurface* surface, SurfaceDesc* desc, uint32_t flags)
{
    DDSURFACEDESC native_desc = to_native(desc);
    HRESULT result = native(surface)->Lock(nullptr, &native_desc, flags, nullptr);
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
    return native(surface)->Flip(native(target_override), flags);
}

int32_t surface_restore(DisplaySurface* surface)
{
    return native(surface)->Restore();
}

uint32_t surface_release(DisplaySurface* surface)
{
    return native(surface)->Release();
}
