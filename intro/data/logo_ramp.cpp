// logo_ramp.cpp -- the grey ramp of the logo picture: 256 levels of three equal bytes each.
#include "data/embedded.h"

// The greys of the first 64 levels, falling from 241 to 0; the remaining 192 levels are 0.
static const uint8_t ramp_greys[64] = {
    241, 217, 200, 188, 179, 171, 164, 158, 153, 150, 146, 142, 137, 133, 130, 126,
    121, 118, 114, 109, 106, 102, 97, 94, 89, 85, 81, 78, 77, 74, 72, 69,
    66, 61, 58, 56, 54, 52, 50, 48, 47, 44, 43, 40, 39, 37, 34, 33,
    30, 29, 27, 24, 23, 21, 19, 17, 14, 12, 11, 9, 7, 4, 3, 0,
};
// Spread into three bytes per level at the first call (it costs the program 64 bytes, not 768).
static uint8_t logo_ramp[768];

const uint8_t* embedded_ramp()
{
    if (logo_ramp[0] == 0)
        for (int32_t level = 0; level < 64; ++level)
            logo_ramp[3 * level] = logo_ramp[3 * level + 1] = logo_ramp[3 * level + 2] = ramp_greys[level];
    return logo_ramp;
}
