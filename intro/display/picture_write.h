// picture_write.h -- the picture written into a locked surface in the surface's own byte order,
// each channel scaled by a fade factor on the way: the presenters' one pass over the pixels.
#pragma once

#include <cstdint>

#include "display/display.h"

// The factor that keeps every channel as it is (c x 257 >> 8 = c for every byte value c).
inline constexpr uint32_t FACTOR_AS_IS = 257;

// Writes the top 300 rows of 400 pixels of picture (0xAARRGGBB words, rows picture_pitch bytes
// apart) into the view's pixels (rows its pitch apart), each channel c as c x factor >> 8: in
// PIXELS_XRGB order the words red << 16 | green << 8 | blue (top byte 0), in PIXELS_RGBA order the
// bytes red, green, blue, 255; the picture's top byte never shows. factor is 0 to 257.
#if defined(__wasm_simd128__)
void write_faded_picture(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch, uint32_t factor);
#endif

// The same, one pixel at a time: the reference the lanes are held to, and the writer of the builds
// without wasm SIMD (whose surfaces are 0x00RRGGBB but for the web backend's tests).
void write_faded_picture_plain(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch,
                               uint32_t factor);
#if !defined(__wasm_simd128__)
inline void write_faded_picture(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch, uint32_t factor)
{
    write_faded_picture_plain(view, picture, picture_pitch, factor);
}
#endif
// The PIXELS_RGBA case four pixels at a time in GCC's and Clang's vector types: the page's writer
// (built everywhere, so that the native tests hold it to the plain one).
void write_rgba_picture_lanes(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch, uint32_t factor);
