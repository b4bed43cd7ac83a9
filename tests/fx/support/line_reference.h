// line_reference.h -- the plain, unoptimised line drawer the fast one must match bit for bit.
#pragma once

#include "fx/line.h"

void reference_draw_line(const Image* image, const LineVertex& a, const LineVertex& b, uint32_t colour_at_b,
                         uint32_t colour_at_a);
