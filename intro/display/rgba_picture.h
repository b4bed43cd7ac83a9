// rgba_picture.h -- the picture written into a surface of PIXELS_RGBA order (a page's canvas), each
// channel scaled by a fade factor on the way: the presenters' one pass over the pixels where the
// display takes the canvas's own bytes.
#pragma once

#include <cstdint>

#include "display/display.h"

// The factor that keeps every channel as it is (c x 257 >> 8 = c for every byte value c).
inline constexpr uint32_t RGBA_FACTOR_AS_IS = 257;

// Writes the top 300 rows of 400 pixels of picture (0xAARRGGBB words, rows picture_pitch bytes
// apart) into the view's pixels (rows its pitch apart) as the bytes red x factor >> 8, green x factor
// >> 8, blue x factor >> 8 and 255, whatever the picture's top byte. factor is 0 to 257.
void write_rgba_picture(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch, uint32_t factor);

// The same, one pixel at a time: the reference the lanes are held to, and the writer of the builds
// without wasm SIMD.
void write_rgba_picture_plain(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch, uint32_t factor);
// The same, four pixels at a time in GCC's and Clang's vector types: the page's writer (built
// everywhere, so that the native tests hold it to the plain one).
void write_rgba_picture_lanes(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch, uint32_t factor);
