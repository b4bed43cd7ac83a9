// no_windowed_display.cpp -- the display calls of a device that shows every picture size full
// screen by itself (its set-mode scales), so it never shares a desktop: no clipper, no blits onto
// the desktop, no separate wait for the vertical blank.
#include "platform/display_device.h"

int32_t display_wait_for_vertical_blank(DisplayDevice*, uint32_t)
{
    return DDERR_UNSUPPORTED;
}

int32_t display_create_clipper(DisplayDevice*, DisplayClipper** clipper)
{
    *clipper = nullptr;
    return DDERR_UNSUPPORTED;
}

int32_t clipper_set_window(DisplayClipper*, WindowHandle)
{
    return DDERR_UNSUPPORTED;
}

uint32_t clipper_release(DisplayClipper*)
{
    return 0;
}

int32_t surface_set_clipper(DisplaySurface*, DisplayClipper*)
{
    return DDERR_UNSUPPORTED;
}

int32_t surface_blt(DisplaySurface*, const PixelRect*, DisplaySurface*, const PixelRect*, uint32_t)
{
    return DDERR_UNSUPPORTED;
}
