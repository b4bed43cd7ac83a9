// display_fit.h -- the 400 x 300 picture on a screen of another size: the mode to ask for, the
// picture's scale and place, and the scaled copy. Plain functions of their arguments.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "platform/display_device.h"

inline constexpr int32_t PICTURE_WIDTH = 400;
inline constexpr int32_t PICTURE_HEIGHT = 300;

// The mode to ask for once 400 x 300 x 32 is refused, found while the display lists its modes:
// a 32-bit whole multiple of 400 x 300 (800 x 600, 1200 x 900, ...), the largest one no larger than
// the desktop, else the smallest one; without any, the desktop's size at 32 bits.
struct ModeChoice {
    DisplayMode desktop;
    DisplayMode best;  // the best multiple listed so far; width 0 for none
};

ModeChoice mode_choice_begin(DisplayMode desktop);
void mode_choice_consider(ModeChoice* choice, const DisplayMode* mode);
DisplayMode mode_choice_result(const ModeChoice* choice);

// Where the picture goes on a surface: the largest whole-pixel scale that fits, centred; a surface
// smaller than 400 x 300 gets the largest 4:3 shrink that fits.
struct PictureFit {
    int32_t x, y, width, height;
};
PictureFit fit_picture(int32_t surface_width, int32_t surface_height);

// The scale of the windowed display's client area: the largest whole multiple of 400 x 300 that fits
// the desktop, at least 1.
int32_t windowed_scale(DisplayMode desktop);

// Copies the 400 x 300 picture (rows 1600 bytes apart) into target at fit, each target pixel taking
// the picture pixel it falls on; with clear_border, every pixel of the target outside fit turns black.
void scale_picture(const uint32_t* picture, const SurfaceView* target, PictureFit fit, int32_t clear_border);
// The same onto a 16-bit surface (its pixels and pitch in the view, its width and height in
// pixels): 565 where green has 6 bits, else 555.
void scale_picture_high_colour(const uint32_t* picture, const SurfaceView* target, PictureFit fit, int32_t clear_border,
                               int32_t green_bits);
