// logo_values.h -- which logo picture value shows a wanted grey: the light grid lights value v with
// byte v of the ramp, so the 64 values give only the greys of ramp levels 0 to 21.
#pragma once

#include <cstdint>

inline constexpr int32_t LOGO_VALUE_COUNT = 64;

// The grey the light grid lights picture value v (0..63) with: byte v of the 768-byte ramp.
int32_t logo_lit_grey(const uint8_t* ramp, int32_t value);

// The darkest and the lightest grey any picture value is lit with.
struct LogoLitRange {
    int32_t darkest;
    int32_t lightest;
};
LogoLitRange logo_lit_range(const uint8_t* ramp);

// The picture value whose lit grey is nearest to grey (0 black .. 255 white): the brighter grey when
// two are equally near, and of the values lit with that grey the smallest. Greys beyond the lit
// range take its nearest end.
int32_t logo_value_for_grey(const uint8_t* ramp, double grey);
