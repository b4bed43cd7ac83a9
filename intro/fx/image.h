// image.h -- the 32-bit pixel buffer every effect draws into.
#pragma once

#include <cstdint>

// Pixels are 0xAARRGGBB words; the top byte never reaches the screen and only the line renderer
// treats it as opacity. `pitch` is in bytes and always width x 4 for an Image.
struct Image {
    uint32_t* pixels;
    int32_t width;
    int32_t height;
    int32_t pitch;
};

// Allocates the record and width x 4 x height bytes of pixels, left uninitialised; none (with
// nothing left allocated) when either allocation fails. Images live until the process ends.
Image* image_create(int32_t width, int32_t height);
