// display_device.h -- the full-screen display device: exclusive mode, a flipping primary surface
// with one back buffer, locking the back buffer for writing.
//
// Results are 32-bit codes as the native interface gives them: DD_OK (0) for success, a
// DDERR_ value otherwise. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct DisplayDevice;
struct DisplaySurface;

#ifndef DD_OK
inline constexpr int32_t DD_OK = 0;
#endif
#ifndef DDERR_SURFACELOST
inline constexpr int32_t DDERR_GENERIC = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t DDERR_SURFACELOST = static_cast<int32_t>(0x887601C2u);
inline constexpr int32_t DDERR_WASSTILLDRAWING = static_cast<int32_t>(0x8876021Cu);
#endif
#ifndef DDSCL_FULLSCREEN
inline constexpr uint32_t DDSCL_FULLSCREEN = 0x0001;
inline constexpr uint32_t DDSCL_ALLOWREBOOT = 0x0002;
inline constexpr uint32_t DDSCL_EXCLUSIVE = 0x0010;
inline constexpr uint32_t DDSD_CAPS = 0x0001;
inline constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x0020;
inline constexpr uint32_t DDSCAPS_BACKBUFFER = 0x0004;
inline constexpr uint32_t DDSCAPS_COMPLEX = 0x0008;
inline constexpr uint32_t DDSCAPS_FLIP = 0x0010;
inline constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x0200;
inline constexpr uint32_t DDLOCK_WAIT = 0x0001;
inline constexpr uint32_t DDLOCK_WRITEONLY = 0x0020;
#endif

// The surface description shared by surface creation and locking (the fields of the native
// DDSURFACEDESC that the show uses). `size` is set to 108, the native record's size.
struct SurfaceDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t height;
    uint32_t width;
    int32_t pitch;  // bytes from one row to the next; may exceed width x 4
    uint32_t back_buffer_count;
    void* surface;  // first pixel of a locked surface
    uint32_t caps;
};

// Creates the display device for the default driver.
int32_t display_create(DisplayDevice** device);
int32_t display_set_cooperative_level(DisplayDevice* device, WindowHandle window, uint32_t flags);
int32_t display_set_mode(DisplayDevice* device, uint32_t width, uint32_t height, uint32_t bits_per_pixel);
// Creates the primary surface described by desc (flags, caps, back buffer count).
int32_t display_create_surface(DisplayDevice* device, SurfaceDesc* desc, DisplaySurface** surface);
// Releases the device; the desktop's mode comes back. Returns the remaining reference count.
uint32_t display_release(DisplayDevice* device);

// The surface attached to a flipping surface with the given capabilities (the back buffer).
int32_t surface_get_attached(DisplaySurface* surface, uint32_t caps, DisplaySurface** attached);
// Locks the whole surface; fills width, height, pitch and surface of desc.
int32_t surface_lock(DisplaySurface* surface, SurfaceDesc* desc, uint32_t flags);
// Unlocks the surface; `pixels` is the pointer the lock handed out.
int32_t surface_unlock(DisplaySurface* surface, void* pixels);
// Flips the primary surface with its back buffer; may answer DDERR_WASSTILLDRAWING or
// DDERR_SURFACELOST.
int32_t surface_flip(DisplaySurface* surface, DisplaySurface* target_override, uint32_t flags);
int32_t surface_restore(DisplaySurface* surface);
uint32_t surface_release(DisplaySurface* surface);
