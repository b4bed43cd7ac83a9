// kit_inflate.cpp -- the zlib stream of a kit inflated by stb_image's decoder into a fixed buffer.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#include <stb/stb_image.h>

#include "data/kit_inflate.h"

bool kit_inflate(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t out_size)
{
    if (in_size > 0x7FFFFFFFu || out_size > 0x7FFFFFFFu) return false;
    const int decoded = stbi_zlib_decode_buffer(reinterpret_cast<char*>(out), static_cast<int>(out_size),
                                                reinterpret_cast<const char*>(in), static_cast<int>(in_size));
    return decoded >= 0 && static_cast<uint32_t>(decoded) == out_size;
}
