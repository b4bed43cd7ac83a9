// logo_values.cpp -- the nearest lit grey for a wanted grey, over the 64 values of the logo picture.
#include "fx/logo_values.h"

#include <cmath>

int32_t logo_lit_grey(const uint8_t* ramp, int32_t value)
{
    return ramp[value];
}

LogoLitRange logo_lit_range(const uint8_t* ramp)
{
    LogoLitRange range = {255, 0};
    for (int32_t v = 0; v < LOGO_VALUE_COUNT; ++v) {
        const int32_t grey = logo_lit_grey(ramp, v);
        if (grey < range.darkest) range.darkest = grey;
        if (grey > range.lightest) range.lightest = grey;
    }
    return range;
}

int32_t logo_value_for_grey(const uint8_t* ramp, double grey)
{
    int32_t best = 0;
    double best_distance = INFINITY;
    for (int32_t v = 0; v < LOGO_VALUE_COUNT; ++v) {
        const int32_t lit = logo_lit_grey(ramp, v);
        const double distance = std::fabs(static_cast<double>(lit) - grey);
        const int32_t best_lit = logo_lit_grey(ramp, best);
        if (distance < best_distance || (distance == best_distance && lit > best_lit)) {
            best = v;
            best_distance = distance;
        }
    }
    return best;
}
