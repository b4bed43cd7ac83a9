// lens_reference.cpp -- the lens columns written out directly, one value at a time.
#include "support/lens_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Finds a row's half-width by bisection and refracts 300 rows through a lens of such widths.
// Outside the lens a row is copied; inside, end_point works out source position, tint and shade
// every 8 columns, step_value fills in between and reference_lens_pixel mixes the colour. Row y
// also reads the width of row y + 1, so 301 widths are needed.
float reference_half_width(int32_t steps, const int32_t* distances, const float* strengths, int32_t count)
{
    float result = 255.0f;
    float a = -127.5f;
    for (int32_t step = 0; step < steps; ++step) {
        float b = result + a;
        float sum = 0.0f;
        for (int32_t j = 0; j < count; ++j) {
            float d = static_cast<float>(distances[j]);
            sum += strengths[j] / std::max(std::sqrt(b * b + d * d), 0.01f);
        }
        float field = (1.0f / static_cast<float>(count)) * sum;
        // Moves inwards only where the field is too weak: from 255 it tries 127.5, then 63.75 if
        // that was weak or 191.25 if not.
        if (field < 0.5f) result = b;
        a /= 2;
    }
    return result;
}

uint32_t reference_lens_pixel(uint32_t p, uint32_t tint, int32_t t, int32_t b)
{
    uint32_t out = 0;
    for (int32_t shift = 0; shift <= 16; shift += 8) {
        int32_t pc = (p >> shift) & 0xFF;
        int32_t tc = (tint >> shift) & 0xFF;
        // The weights add up to 257, which makes both ends exact despite truncation: t = 0 gives
        // pc, t = 255 gives tc.
        int32_t c = pc * (256 - t) / 256 + tc * (t + 1) / 256;
        c = c * (b + 1) / 256;
        out |= static_cast<uint32_t>(c) << shift;
    }
    return out;
}

namespace {

struct Point {
    double u, v, t, b;
};

Point end_point(int32_t centre_x, int32_t y, double w, double dw, int32_t h, int32_t radius, bool first)
{
    double hf = std::min(h, radius);
    // The radius is rounded and can exceed w, as 11 does for 10.6, so the difference may be
    // negative before the root.
    double q = std::fabs(w * w - hf * hf);
    double s = std::sqrt(q);
    Point p;
    p.u = centre_x + h + std::nearbyint(s * hf / w);
    p.v = y + std::nearbyint(0.5 * s * dw);
    p.t = std::min(std::nearbyint(std::sqrt(q + hf * hf)) + (first ? 0 : 32), 255.0);
    p.b = std::min((first ? 64 : 128) + std::nearbyint(2 * s), 255.0);
    return p;
}

int32_t step_value(double a, double b, int32_t k)
{
    return static_cast<int32_t>(std::floor((a * 65536 + k * (b - a) * 8192) / 65536));
}

}  // namespace

void reference_refract(int32_t centre_x, const float* widths, const Image* source, Image* destination, uint32_t tint)
{
    auto at = [](const Image* image, int32_t x, int32_t y) -> uint32_t& {
        return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(image->pixels) + y * image->pitch + x * 4);
    };
    const int32_t width = std::min(source->width, destination->width);
    for (int32_t y = 0; y < 300; ++y) {
        double w = std::fabs(widths[y]);
        int32_t radius = static_cast<int32_t>(std::nearbyint(w));
        // Keeps the lens inside the row. A centre outside the row makes the radius negative, and
        // the row is then simply copied.
        radius = std::min({radius, centre_x, width - centre_x});
        for (int32_t x = 0; x < width; ++x) {
            if (x >= centre_x - radius && x < centre_x + radius) continue;
            at(destination, x, y) = at(source, x, y);
        }
        // Also keeps w above zero for the division in end_point.
        if (radius == 0) continue;
        double dw = std::fabs(static_cast<double>(widths[y + 1])) - w;
        for (int32_t h0 = -radius; h0 < radius; h0 += 8) {
            Point p0 = end_point(centre_x, y, w, dw, h0, radius, h0 == -radius);
            Point p1 = end_point(centre_x, y, w, dw, h0 + 8, radius, false);
            for (int32_t k = 0; k < std::min(8, radius - h0); ++k) {
                int32_t u = std::clamp(step_value(p0.u, p1.u, k), 0, source->width - 1);
                // Columns stop at the border while rows wrap: -5 reads row 5 and 304 reads row 4.
                int32_t v = std::abs(step_value(p0.v, p1.v, k)) % 300;
                at(destination, centre_x + h0 + k, y) =
                    reference_lens_pixel(at(source, u, v), tint, step_value(p0.t, p1.t, k), step_value(p0.b, p1.b, k));
            }
        }
    }
}
