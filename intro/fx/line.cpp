// line.cpp -- clipping and drawing of anti-aliased gradient line segments.
#include "fx/line.h"

#include <algorithm>
#include <cmath>

#include "fx/nearest.h"

// Clips against a bound on x or y; KEEP_BELOW keeps values at or below it, otherwise at or above it.
// The vertex outside moves onto the bound, interpolated from p towards q.
template <bool ON_X, bool KEEP_BELOW>
static int32_t clip_edge(LineVertex* p, LineVertex* q, float bound)
{
    const float pv = ON_X ? p->x : p->y;
    const float qv = ON_X ? q->x : q->y;
    const bool p_out = KEEP_BELOW ? pv > bound : pv < bound;
    const bool q_out = KEEP_BELOW ? qv > bound : qv < bound;
    if (p_out && q_out) return -1;
    if (!p_out && !q_out) return 0;
    const float t = (bound - pv) / (qv - pv);
    LineVertex moved;
    moved.x = ON_X ? bound : p->x + t * (q->x - p->x);
    moved.y = ON_X ? p->y + t * (q->y - p->y) : bound;
    moved.attr1 = p->attr1 + t * (q->attr1 - p->attr1);
    moved.attr2 = p->attr2 + t * (q->attr2 - p->attr2);
    *(p_out ? p : q) = moved;
    return 0;
}

int32_t clip_max_x(LineVertex* p, LineVertex* q, float bound)
{
    return clip_edge<true, true>(p, q, bound);
}

int32_t clip_max_y(LineVertex* p, LineVertex* q, float bound)
{
    return clip_edge<false, true>(p, q, bound);
}

int32_t clip_min_x(LineVertex* p, LineVertex* q, float bound)
{
    return clip_edge<true, false>(p, q, bound);
}

int32_t clip_min_y(LineVertex* p, LineVertex* q, float bound)
{
    return clip_edge<false, false>(p, q, bound);
}

int32_t clip_segment(LineVertex* p, LineVertex* q, float bound, ClipEdge edge)
{
    switch (edge) {
    case CLIP_MAX_X: return clip_max_x(p, q, bound);
    case CLIP_MAX_Y: return clip_max_y(p, q, bound);
    case CLIP_MIN_X: return clip_min_x(p, q, bound);
    case CLIP_MIN_Y: return clip_min_y(p, q, bound);
    default: return -1;
    }
}

static inline int32_t clamp_byte(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The clipped stroke as the pixel loops see it: its top end, the steps of D (255 x perpendicular
// distance) and A (255 x distance along from the top end), which move by (uy, ux) per pixel right and
// by (-ux, uy) per row down, the colours at its ends and its bounding box.
struct Stroke {
    double x0;
    double y0;
    float ux;
    float uy;
    float end;  // A at the bottom end
    float inv;  // A to gradient position
    uint32_t c0;
    uint32_t c1;
    int32_t xs, xe, ys, ye;
};

// Scales a coverage by the end cap at position along, if the pixel lies beyond either end.
static inline int32_t end_cap(int32_t c, double along, float end)
{
    if (along < 0.0) return (nearest_int(255.0 - std::fabs(along)) * c) >> 8;
    if (along > end) return (nearest_int(255.0 - std::fabs(end - along)) * c) >> 8;
    return c;
}

// Coverage of a pixel at distance d from the line before the end caps, 0 for none.
static inline int32_t side_coverage(double d)
{
    const double v = 255.0 - std::fabs(d);
    if (!(v > 0.5)) return 0;  // rounds below 1
    const int32_t c = nearest_int(v);
    return c > 255 ? 255 : c;
}

static inline void blend(uint32_t* pixel, uint32_t colour, int32_t c)
{
    *pixel = lerp_argb(*pixel, colour, ((colour >> 24) * static_cast<uint32_t>(c)) >> 8);
}

static inline uint32_t* row_start(const Image* image, int32_t y)
{
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(image->pixels) + static_cast<intptr_t>(y) * image->pitch);
}

// One row, pixel by pixel from the first.
template <bool SINGLE_COLOUR>
static inline void draw_span(uint32_t* pixel, int32_t count, double d, double along, const Stroke& k)
{
    for (int32_t i = 0; i < count; ++i, ++pixel, d += k.uy, along += k.ux) {
        int32_t c = side_coverage(d);
        if (c == 0) continue;
        c = end_cap(c, along, k.end);
        if (c <= 0) continue;
        uint32_t colour = k.c0;
        if (!SINGLE_COLOUR) colour = lerp_argb(k.c0, k.c1, static_cast<uint32_t>(clamp_byte(nearest_int(along * k.inv))));
        blend(pixel, colour, c);
    }
}

// Any stroke: each row from round(left) to round(right) within the box, both moving by row_step.
template <bool SINGLE_COLOUR>
static void draw_rows(const Image* image, const Stroke& k, bool sloped, double left, double right, float row_step)
{
    for (int32_t y = k.ys; y <= k.ye; ++y) {
        int32_t first = k.xs;
        int32_t last = k.xe;
        if (sloped) {
            first = std::max(nearest_int(left), first);
            last = std::min(nearest_int(right), last);
            left += row_step;
            right += row_step;
        }
        if (first > last) continue;
        const double rx = static_cast<double>(first) - k.x0;
        const double ry = static_cast<double>(y) - k.y0;
        draw_span<SINGLE_COLOUR>(row_start(image, y) + first, last - first + 1, k.uy * rx - k.ux * ry,
                                 k.ux * rx + k.uy * ry, k);
    }
}

// A single-colour upright stroke: D starts and steps alike in every row and A is the same along a
// row, so the side coverage of its few columns is worked out once.
static bool draw_upright(const Image* image, const Stroke& k, int32_t first, int32_t last)
{
    constexpr int32_t MAX_COLUMNS = 8;
    const int32_t count = last - first + 1;
    if (count > MAX_COLUMNS) return false;
    int32_t column_c[MAX_COLUMNS];
    const double rx = static_cast<double>(first) - k.x0;
    double d = k.uy * rx - k.ux * (static_cast<double>(k.ys) - k.y0);
    for (int32_t i = 0; i < count; ++i, d += k.uy) column_c[i] = side_coverage(d);
    for (int32_t y = k.ys; y <= k.ye; ++y) {
        const double along = k.ux * rx + k.uy * (static_cast<double>(y) - k.y0);
        uint32_t* pixel = row_start(image, y) + first;
        for (int32_t i = 0; i < count; ++i) {
            if (column_c[i] == 0) continue;
            const int32_t c = end_cap(column_c[i], along, k.end);
            if (c > 0) blend(pixel + i, k.c0, c);
        }
    }
    return true;
}

// A single-colour level stroke: D is the same along a row, so rows without ink are passed over.
static void draw_level(const Image* image, const Stroke& k)
{
    const double rx = static_cast<double>(k.xs) - k.x0;
    for (int32_t y = k.ys; y <= k.ye; ++y) {
        const double ry = static_cast<double>(y) - k.y0;
        const int32_t row_c = side_coverage(k.uy * rx - k.ux * ry);
        if (row_c == 0) continue;
        uint32_t* pixel = row_start(image, y) + k.xs;
        double along = k.ux * rx + k.uy * ry;
        for (int32_t x = k.xs; x <= k.xe; ++x, ++pixel, along += k.ux) {
            const int32_t c = end_cap(row_c, along, k.end);
            if (c > 0) blend(pixel, k.c0, c);
        }
    }
}

void draw_line(const Image* image, const LineVertex& a, const LineVertex& b, uint32_t colour_at_b,
               uint32_t colour_at_a)
{
    // Top end first; the origin is the unclipped top end.
    const bool a_on_top = a.y < b.y;
    LineVertex p0 = a_on_top ? a : b;
    LineVertex p1 = a_on_top ? b : a;
    const uint32_t top_colour = a_on_top ? colour_at_a : colour_at_b;
    const uint32_t bottom_colour = a_on_top ? colour_at_b : colour_at_a;
    const LineVertex origin = p0;
    const float dx0 = p1.x - p0.x;
    const float dy0 = p1.y - p0.y;

    // A one-pixel margin keeps the end caps of a stroke leaving the image outside it.
    if (clip_segment(&p0, &p1, -1.0f, CLIP_MIN_X) < 0) return;
    if (clip_segment(&p0, &p1, -1.0f, CLIP_MIN_Y) < 0) return;
    if (clip_segment(&p0, &p1, static_cast<float>(image->width), CLIP_MAX_X) < 0) return;
    if (clip_segment(&p0, &p1, static_cast<float>(image->height), CLIP_MAX_Y) < 0) return;

    const float dx = p1.x - p0.x;
    const float dy = p1.y - p0.y;
    if (!(std::fabs(dx) > 0.0f) && !(std::fabs(dy) > 0.0f)) return;

    // The clipped ends keep the colours of the whole stroke's gradient; a single colour stays itself.
    Stroke k;
    k.c0 = top_colour;
    k.c1 = top_colour;
    if (top_colour != bottom_colour) {
        int32_t t0;
        int32_t t1;
        if (std::fabs(dx) > 0.0f) {
            t0 = nearest_int(255.0f * (p0.x - origin.x) / dx0);
            t1 = nearest_int(255.0f * (p1.x - origin.x) / dx0);
        } else {
            t0 = nearest_int(255.0f * (p0.y - origin.y) / dy0);
            t1 = nearest_int(255.0f * (p1.y - origin.y) / dy0);
        }
        k.c0 = lerp_argb(top_colour, bottom_colour, static_cast<uint32_t>(clamp_byte(t0)));
        k.c1 = lerp_argb(top_colour, bottom_colour, static_cast<uint32_t>(clamp_byte(t1)));
    }
    // Both ends transparent: every blend weight is 0.
    if (((k.c0 | k.c1) >> 24) == 0) return;

    k.ys = std::max(nearest_int(p0.y - 1.0f), 0);
    k.ye = std::min(nearest_int(p1.y + 1.5f), image->height - 1);
    if (dx > 0.0f) {
        k.xs = nearest_int(p0.x - 1.0f);
        k.xe = nearest_int(p1.x + 1.5f);
    } else {
        k.xs = nearest_int(p1.x - 1.0f);
        k.xe = nearest_int(p0.x + 1.5f);
    }
    k.xs = std::max(k.xs, 0);
    k.xe = std::min(k.xe, image->width - 1);
    if (k.ys > k.ye) return;
    k.x0 = p0.x;
    k.y0 = p0.y;
    const bool single_colour = k.c0 == k.c1;

    if (dy == 0.0f) {
        k.ux = dx >= 0.0f ? 255.0f : -255.0f;
        k.uy = 0.0f;
        k.end = 255.0f * std::fabs(dx);
        k.inv = 1.0f / std::fabs(dx);
        if (single_colour) {
            draw_level(image, k);
        } else {
            draw_rows<false>(image, k, false, 0.0, 0.0, 0.0f);
        }
        return;
    }

    const float len = std::sqrt(dx * dx + dy * dy);
    k.ux = 255.0f * dx / len;
    k.uy = 255.0f * dy / len;
    k.end = 255.0f * len;
    k.inv = 1.0f / len;
    const float row_step = dx / dy;
    const float half_width = len / dy;
    const double left = static_cast<double>(p0.x) + (static_cast<double>(k.ys) - p0.y) * dx / dy - half_width;
    const double right = left + 2.0 * half_width + 1.0;
    if (!single_colour) {
        draw_rows<false>(image, k, true, left, right, row_step);
        return;
    }
    // An upright stroke's columns are the same in every row.
    if (dx == 0.0f) {
        const int32_t first = std::max(nearest_int(left), k.xs);
        const int32_t last = std::min(nearest_int(right), k.xe);
        if (first > last || draw_upright(image, k, first, last)) return;
    }
    draw_rows<true>(image, k, true, left, right, row_step);
}
