// display.h -- the 400 x 300 x 32 picture on the screen: set-up (full screen at 400 x 300, else
// full screen in another mode or a window, scaled), locking the draw surface, presenting, release.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/window.h"

// The byte order of a locked surface's 32-bit pixels.
enum PixelOrder : int32_t {
    // Words with red, green and blue in bits 16 to 23, 8 to 15 and 0 to 7; the top byte is ignored.
    PIXELS_XRGB = 0,
    // The bytes red, green, blue and an opaque 255 (a page's canvas): the words 0xFFBBGGRR.
    PIXELS_RGBA = 1,
};

// The locked draw surface as a presenter sees it; valid until unlock_and_present. Its pitch is the
// surface's own and may exceed width x 4; its order is a PixelOrder (PIXELS_RGBA only where the
// surface is the picture's own size, never on a scaled display).
struct SurfaceView {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t order;
};

// Creates the display device, switches to full-screen 400 x 300 x 32 with one back buffer and
// clears the back buffer. Without that mode: full screen in another listed 32-bit mode, or where
// exclusive full screen cannot be had, a window whose client area is the largest multiple of
// 400 x 300 that fits the desktop; the picture is then scaled up whole-pixel, centred, black
// around. Takes over window (none: fails). Returns 1 on success, 0 on failure (whatever was created stays for
// release_display).
int32_t init_display(WindowHandle window);

// Locks the whole draw surface for writing and fills the view; 1 on success, 0 when nothing is
// locked (a lost surface is restored for the next frame). On a scaled display the view is the
// 400 x 300 picture in memory.
int32_t lock_draw_surface(SurfaceView* view);

// Unlocks the draw surface and shows it by flipping (retrying a busy flip, restoring a lost
// surface); on a scaled display scales the picture onto the screen first. 0 when nothing could be
// unlocked, 1 otherwise.
int32_t unlock_and_present();

// Releases everything init_display created; safe after a partial or failed set-up.
void release_display();
