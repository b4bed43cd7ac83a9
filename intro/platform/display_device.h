// display_device.h -- the display device: exclusive full screen with its modes, a flipping primary
// surface with one back buffer, or a window's share of the desktop through a clipper and blits;
// locking surfaces for writing.
//
// Results are 32-bit codes as the native interface gives them: DD_OK (0) for success, a
// DDERR_ value otherwise. Main thread only.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct DisplayDevice;
struct DisplaySurface;
struct DisplayClipper;

#ifndef DD_OK
inline constexpr int32_t DD_OK = 0;
#endif
#ifndef DDERR_SURFACELOST
inline constexpr int32_t DDERR_GENERIC = static_cast<int32_t>(0x80004005u);
inline constexpr int32_t DDERR_SURFACELOST = static_cast<int32_t>(0x887601C2u);
inline constexpr int32_t DDERR_WASSTILLDRAWING = static_cast<int32_t>(0x8876021Cu);
inline constexpr int32_t DDERR_UNSUPPORTED = static_cast<int32_t>(0x80004001u);
inline constexpr int32_t DDERR_EXCLUSIVEMODEALREADYSET = static_cast<int32_t>(0x88760245u);
inline constexpr int32_t DDERR_WRONGMODE = static_cast<int32_t>(0x8876024Bu);
#endif
#ifndef DDSCL_FULLSCREEN
inline constexpr uint32_t DDSCL_FULLSCREEN = 0x0001;
inline constexpr uint32_t DDSCL_ALLOWREBOOT = 0x0002;
inline constexpr uint32_t DDSCL_NORMAL = 0x0008;
inline constexpr uint32_t DDSCL_EXCLUSIVE = 0x0010;
inline constexpr uint32_t DDSD_CAPS = 0x0001;
inline constexpr uint32_t DDSD_HEIGHT = 0x0002;
inline constexpr uint32_t DDSD_WIDTH = 0x0004;
inline constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x0020;
inline constexpr uint32_t DDSCAPS_BACKBUFFER = 0x0004;
inline constexpr uint32_t DDSCAPS_COMPLEX = 0x0008;
inline constexpr uint32_t DDSCAPS_FLIP = 0x0010;
inline constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x0040;
inline constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x0200;
inline constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x0800;
inline constexpr uint32_t DDLOCK_WAIT = 0x0001;
inline constexpr uint32_t DDLOCK_WRITEONLY = 0x0020;
inline constexpr uint32_t DDBLT_WAIT = 0x01000000;
inline constexpr uint32_t DDWAITVB_BLOCKBEGIN = 0x0001;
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
    // The locked surface's pixel format: bits per pixel and the masks of its red, green and blue.
    uint32_t rgb_bits;
    uint32_t red_mask;
    uint32_t green_mask;
    uint32_t blue_mask;
};

// One display mode: its size in pixels and its bits per pixel.
struct DisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t bits_per_pixel;
};

// Called once per listed mode; returns 1 to go on, 0 to stop the listing.
using DisplayModeFn = int32_t (*)(const DisplayMode* mode, void* context);

// Creates the display device for the default driver.
int32_t display_create(DisplayDevice** device);
// DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE takes the screen; DDSCL_NORMAL shares the desktop (windowed).
int32_t display_set_cooperative_level(DisplayDevice* device, WindowHandle window, uint32_t flags);
int32_t display_set_mode(DisplayDevice* device, uint32_t width, uint32_t height, uint32_t bits_per_pixel);
// Lists every mode the display offers, each size and depth once.
int32_t display_enum_modes(DisplayDevice* device, DisplayModeFn fn, void* context);
// The display's current mode: the desktop's until a mode is set.
int32_t display_get_mode(DisplayDevice* device, DisplayMode* mode);
// The display's refresh rate in Hz (GetMonitorFrequency); DDERR_UNSUPPORTED where it cannot be read.
int32_t display_get_monitor_frequency(DisplayDevice* device, uint32_t* hz);
// Waits for the start of the next vertical blank (DDWAITVB_BLOCKBEGIN).
int32_t display_wait_for_vertical_blank(DisplayDevice* device, uint32_t flags);
// Creates the surface described by desc: the primary (flipping with back buffers in full screen, a
// plain one when windowed) or, with DDSD_WIDTH | DDSD_HEIGHT, an offscreen surface of the desktop's
// pixel format.
int32_t display_create_surface(DisplayDevice* device, SurfaceDesc* desc, DisplaySurface** surface);
// A clipper keeps blits to the primary inside a window's visible part.
int32_t display_create_clipper(DisplayDevice* device, DisplayClipper** clipper);
int32_t clipper_set_window(DisplayClipper* clipper, WindowHandle window);
uint32_t clipper_release(DisplayClipper* clipper);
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
// Brings back the memory of a lost surface (and of the surfaces attached to it); its contents are
// undefined afterwards. DDERR_WRONGMODE while the display is in another mode than at creation.
int32_t surface_restore(DisplaySurface* surface);
uint32_t surface_release(DisplaySurface* surface);
int32_t surface_set_clipper(DisplaySurface* surface, DisplayClipper* clipper);
// Copies source_rect of source to target_rect of the target (screen coordinates on the primary),
// same size; may answer DDERR_SURFACELOST.
int32_t surface_blt(DisplaySurface* target, const PixelRect* target_rect, DisplaySurface* source,
                    const PixelRect* source_rect, uint32_t flags);
