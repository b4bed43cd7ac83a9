// line_reference.cpp -- the line drawer written straight from its definition, one pixel at a time.
#include "support/line_reference.h"

#include <cmath>

// Nearest integer, halves to even (the default rounding mode).
static inline int32_t round_even(float v)
{
    return static_cast<int32_t>(std::lrint(v));
}

static inline int32_t round_even(double v)
{
    return static_cast<int32_t>(std::lrint(v));
}

static inline int32_t clamp_byte(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

void reference_draw_line(const Image* image, const LineVertex& a, const LineVertex& b, uint32_t colour_at_b,
                         uint32_t colour_at_a)
{
    // Top end first; the origin is the unclipped top end.
    const bool a_on_top = a.y < b.y;
    // With equal y, b counts as the top end, so a level stroke runs from b to a and dx can have
    // either sign.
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

    // The clipped ends keep the colours of the whole stroke's gradient.
    int32_t t0;
    int32_t t1;
    if (std::fabs(dx) > 0.0f) {
        // For a = (-30, 12), b = (25, 12) and width 40, p0 is b and p1 is clipped to x = -1. That
        // gives t1 = 255 x 26 / 55, rounded to 121, so the visible end stops well short of the
        // colour at a.
        t0 = round_even(255.0f * (p0.x - origin.x) / dx0);
        t1 = round_even(255.0f * (p1.x - origin.x) / dx0);
    } else if (std::fabs(dy) > 0.0f) {
        t0 = round_even(255.0f * (p0.y - origin.y) / dy0);
        t1 = round_even(255.0f * (p1.y - origin.y) / dy0);
    } else {
        // A point has no direction, and the divisions by length further down rely on this return.
        return;
    }
    const uint32_t c0 = lerp_argb(top_colour, bottom_colour, static_cast<uint32_t>(clamp_byte(t0)));
    const uint32_t c1 = lerp_argb(top_colour, bottom_colour, static_cast<uint32_t>(clamp_byte(t1)));

    // The box is deliberately generous, since coverage reaches one pixel to each side. For p1.y =
    // 5 the last row is 6.5 rounded to even, 6; pixels without coverage are dropped later.
    int32_t ys = round_even(p0.y - 1.0f);
    int32_t ye = round_even(p1.y + 1.5f);
    int32_t xs;
    int32_t xe;
    // Ends are sorted by y alone, so the sign of dx decides which one is on the left.
    if (dx > 0.0f) {
        xs = round_even(p0.x - 1.0f);
        xe = round_even(p1.x + 1.5f);
    } else {
        xs = round_even(p1.x - 1.0f);
        xe = round_even(p0.x + 1.5f);
    }
    if (ys < 0) ys = 0;
    if (xs < 0) xs = 0;
    if (ye > image->height - 1) ye = image->height - 1;
    if (xe > image->width - 1) xe = image->width - 1;
    if (ys > ye) return;

    // Steps of D (255 x perpendicular distance) and A (255 x distance along from p0) per pixel
    // right (uy, ux) and per row down (-ux, uy).
    float ux;
    float uy;
    float end;
    float inv;
    float row_step = 0.0f;
    double left = 0.0;
    double right = 0.0;
    const bool sloped = dy != 0.0f;
    if (sloped) {
        // For dx = 3 and dy = 4 the length is 5, giving ux = 153, uy = 204, end = 1275 and inv =
        // 0.2.
        const float len = std::sqrt(dx * dx + dy * dy);
        ux = 255.0f * dx / len;
        uy = 255.0f * dy / len;
        end = 255.0f * len;
        inv = 1.0f / len;
        row_step = dx / dy;
        // Horizontal distance at which coverage reaches 0: in the 3-4-5 case 5 / 4 = 1.25 pixels,
        // and 1.25 x 204 = 255.
        const float half_width = len / dy;
        left = static_cast<double>(p0.x) + (static_cast<double>(ys) - p0.y) * dx / dy - half_width;
        right = left + 2.0 * half_width + 1.0;
    } else {
        ux = dx >= 0.0f ? 255.0f : -255.0f;
        uy = 0.0f;
        end = 255.0f * std::fabs(dx);
        inv = 1.0f / std::fabs(dx);
    }

    uint8_t* row_bytes = reinterpret_cast<uint8_t*>(image->pixels) + static_cast<intptr_t>(ys) * image->pitch;
    for (int32_t y = ys; y <= ye; ++y, row_bytes += image->pitch) {
        int32_t first = xs;
        int32_t last = xe;
        if (sloped) {
            const int32_t from = round_even(left);
            const int32_t to = round_even(right);
            if (from > first) first = from;
            if (to < last) last = to;
            // Advanced before the test for an empty span, so a skipped row cannot put the window
            // out of step with y.
            left += row_step;
            right += row_step;
        }
        if (first > last) continue;
        // Position is worked out afresh for each row, so rounding from the repeated additions is
        // confined to one row.
        const double rx = static_cast<double>(first) - p0.x;
        const double ry = static_cast<double>(y) - p0.y;
        double d = uy * rx - ux * ry;
        double along = ux * rx + uy * ry;
        uint32_t* pixel = reinterpret_cast<uint32_t*>(row_bytes) + first;
        for (int32_t x = first; x <= last; ++x, ++pixel, d += uy, along += ux) {
            // One pixel to the right of p0 in the 3-4-5 case d is 204, which leaves coverage 51.
            int32_t c = round_even(255.0 - std::fabs(d));
            if (c < 1) continue;
            if (c > 255) c = 255;
            if (along < 0.0) {
                // Fades the stroke over one pixel before its start. Further out the first factor
                // is negative, and the check for c <= 0 below drops the pixel.
                c = (round_even(255.0 - std::fabs(along)) * c) >> 8;
            } else if (along > end) {
                c = (round_even(255.0 - std::fabs(end - along)) * c) >> 8;
            }
            if (c <= 0) continue;
            // Turns the distance along the stroke into 0 to 255 whatever its length; the clamp
            // gives pixels in the end caps the plain end colour.
            const int32_t position = clamp_byte(round_even(along * inv));
            const uint32_t colour = lerp_argb(c0, c1, static_cast<uint32_t>(position));
            // Reaches 254 at most, so even an opaque stroke keeps a trace of the background.
            // Weight 0 leaves the pixel as it is.
            const uint32_t weight = ((colour >> 24) * static_cast<uint32_t>(c)) >> 8;
            *pixel = lerp_argb(*pixel, colour, weight);
        }
    }
}
