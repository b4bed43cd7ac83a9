// lens_reference.h -- plain, unoptimised lens columns the tests hold the real ones against.
#pragma once

#include <cstdint>

#include "fx/image.h"

// The half-width of one row by bisection from 255 inwards.
float reference_half_width(int32_t steps, const int32_t* distances, const float* strengths, int32_t count);
// Rows 0 to 299 of destination refracted from source, channel by channel; R kept inside the row
// of the narrower image.
void reference_refract(int32_t centre_x, const float* widths, const Image* source, Image* destination, uint32_t tint);
// One lens pixel: p tinted by weight t towards tint, then shaded by b.
uint32_t reference_lens_pixel(uint32_t p, uint32_t tint, int32_t t, int32_t b);
