// line.h -- anti-aliased gradient line segments blended into an Image.
#pragma once

#include <cstdint>

#include "fx/image.h"

// One end of a segment: pixel position (centre of column i, row j at x = i, y = j) and two extra
// values the clipper interpolates with it.
struct LineVertex {
    float x;
    float y;
    float attr1;
    float attr2;
};

// Clip edge codes: high digit 1 keeps values at or below the bound, 2 at or above; low digit 1 is x,
// 2 is y.
using ClipEdge = int32_t;
inline constexpr ClipEdge CLIP_MAX_X = 0x11;
inline constexpr ClipEdge CLIP_MAX_Y = 0x12;
inline constexpr ClipEdge CLIP_MIN_X = 0x21;
inline constexpr ClipEdge CLIP_MIN_Y = 0x22;

// Each channel: (from * (256 - w) + to * (w + 1)) >> 8, two channels per multiply; w in 0..255.
inline uint32_t lerp_argb(uint32_t from, uint32_t to, uint32_t w)
{
    const uint32_t from_weight = 256 - w;
    const uint32_t to_weight = w + 1;
    const uint32_t red_blue = (from & 0x00FF00FFu) * from_weight + (to & 0x00FF00FFu) * to_weight;
    const uint32_t alpha_green = ((from >> 8) & 0x00FF00FFu) * from_weight + ((to >> 8) & 0x00FF00FFu) * to_weight;
    return ((red_blue >> 8) & 0x00FF00FFu) | (alpha_green & 0xFF00FF00u);
}

// Clip p-q against one bound: -1 when both lie outside (nothing changed), 0 when the segment
// remains (an outside vertex moved onto the bound, interpolated from p towards q).
int32_t clip_max_x(LineVertex* p, LineVertex* q, float bound);
int32_t clip_max_y(LineVertex* p, LineVertex* q, float bound);
int32_t clip_min_x(LineVertex* p, LineVertex* q, float bound);
int32_t clip_min_y(LineVertex* p, LineVertex* q, float bound);
// Dispatches on the edge code; any unknown code gives -1 and changes nothing.
int32_t clip_segment(LineVertex* p, LineVertex* q, float bound, ClipEdge edge);

// Blends the segment a-b into the image. Note the colour order: first the colour at b, then at a.
void draw_line(const Image* image, const LineVertex& a, const LineVertex& b, uint32_t colour_at_b,
               uint32_t colour_at_a);
