// image.cpp -- allocation of pixel buffers.
#include "fx/image.h"

#include <cstdlib>

// Allocates an image as two blocks, the record and its pixels, and frees the record when the
// pixels fail, so a caller gets both or null.
Image* image_create(int32_t width, int32_t height)
{
    Image* image = static_cast<Image*>(std::malloc(sizeof(Image)));
    if (!image) return nullptr;
    image->pixels = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(width) * 4 * static_cast<size_t>(height)));
    if (!image->pixels) {
        std::free(image);
        return nullptr;
    }
    image->width = width;
    image->height = height;
    image->pitch = width * 4;
    return image;
}
