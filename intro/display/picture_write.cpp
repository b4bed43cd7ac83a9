// picture_write.cpp -- the picture into the surface's byte order, faded on the way: one pixel at a
// time, and in the page four at a time in the compiler's 16-byte vectors (wasm SIMD; the SSE2
// intrinsics' shuffles and packs, emulated there, take three times as long).
#include "display/picture_write.h"

#include <cstring>

static constexpr int32_t ROWS = 300;
static constexpr int32_t COLUMNS = 400;

void write_faded_picture_plain(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch,
                               uint32_t factor)
{
    int32_t rgba = view->order != PIXELS_XRGB;
    const uint8_t* source_row = reinterpret_cast<const uint8_t*>(picture);
    uint8_t* target_row = reinterpret_cast<uint8_t*>(view->pixels);
    for (int32_t y = 0; y < ROWS; ++y) {
        const uint32_t* source = reinterpret_cast<const uint32_t*>(source_row);
        uint32_t* target = reinterpret_cast<uint32_t*>(target_row);
        for (int32_t x = 0; x < COLUMNS; ++x) {
            uint32_t pixel = source[x];
            uint32_t red = ((pixel >> 16) & 0xFF) * factor >> 8;
            uint32_t green = ((pixel >> 8) & 0xFF) * factor >> 8;
            uint32_t blue = (pixel & 0xFF) * factor >> 8;
            uint32_t word = red << 16 | green << 8 | blue;
            // The bytes R, G, B, 255: the word's three low bytes reversed, and the alpha byte.
            target[x] = rgba ? 0xFF000000u | __builtin_bswap32(word) >> 8 : word;
        }
        source_row += picture_pitch;
        target_row += view->pitch;
    }
}

typedef uint8_t ByteLanes __attribute__((vector_size(16)));
typedef uint8_t HalfByteLanes __attribute__((vector_size(8)));
typedef uint16_t WordLanes __attribute__((vector_size(16)));

// Four pixels' bytes B, G, R, A as R, G, B, A; the alpha byte is set by the caller.
static inline ByteLanes swapped_red_blue(const uint8_t* pixels)
{
    ByteLanes bytes;
    std::memcpy(&bytes, pixels, 16);
    return __builtin_shufflevector(bytes, bytes, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
}

// Eight bytes widened to 16 bits: c x factor is at most 65535, so the 16-bit product is all of it,
// and shifted right by 8 it fits a byte again.
static inline HalfByteLanes scaled(HalfByteLanes bytes, uint16_t factor)
{
    return __builtin_convertvector((__builtin_convertvector(bytes, WordLanes) * factor) >> 8, HalfByteLanes);
}

void write_rgba_picture_lanes(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch, uint32_t factor)
{
    const ByteLanes opaque = {0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
    const auto scale = static_cast<uint16_t>(factor);
    const uint8_t* source_row = reinterpret_cast<const uint8_t*>(picture);
    uint8_t* target_row = reinterpret_cast<uint8_t*>(view->pixels);
    for (int32_t y = 0; y < ROWS; ++y) {
        for (int32_t x = 0; x < COLUMNS * 4; x += 16) {
            ByteLanes pixels = swapped_red_blue(source_row + x);
            if (factor != FACTOR_AS_IS) {
                // (The low and high halves apart, which the wasm build widens and multiplies as they are.)
                HalfByteLanes low = scaled(__builtin_shufflevector(pixels, pixels, 0, 1, 2, 3, 4, 5, 6, 7), scale);
                HalfByteLanes high = scaled(__builtin_shufflevector(pixels, pixels, 8, 9, 10, 11, 12, 13, 14, 15), scale);
                pixels = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            }
            pixels |= opaque;
            std::memcpy(target_row + x, &pixels, 16);
        }
        source_row += picture_pitch;
        target_row += view->pitch;
    }
}

#if defined(__wasm_simd128__)
void write_faded_picture(const SurfaceView* view, const uint32_t* picture, int32_t picture_pitch, uint32_t factor)
{
    if (view->order == PIXELS_RGBA) write_rgba_picture_lanes(view, picture, picture_pitch, factor);
    else write_faded_picture_plain(view, picture, picture_pitch, factor);
}
#endif
