// grid_reference.cpp -- the light grid written out directly, one node and one pixel at a time.
#include "support/grid_reference.h"

#include <algorithm>
#include <cmath>

// Computes brightness at 51 x 39 nodes, then spreads it over 8 x 8 pixel cells. Grey nodes start
// from sampled levels or a constant, glow nodes from zero, and both add the blobs of their own
// pass. Rendering turns nodes into 16.16 fixed point; the grey pass overwrites pixels and the glow
// pass adds to them, so grey has to be rendered first.
static float reference_sample(const uint8_t* levels, float x, int32_t r)
{
    // Rounds to nearest, so d runs from -0.5 to 0.5: x = 3.7 gives n = 4, d = -0.3 and weights
    // 1.3, 1 and -0.3.
    float n_float = std::nearbyint(x);
    int32_t n = static_cast<int32_t>(n_float);
    float d = x - n_float;
    auto level = [&](int32_t row, int32_t column) { return static_cast<float>(levels[row * 448 + column]); };
    float sum = (1 - d) * level(r, n);
    sum = sum + level(r, n + 1);
    sum = sum + d * level(r, n + 2);
    sum = sum + (1 - d) * level(r + 1, n);
    sum = sum + level(r + 1, n + 1);
    sum = sum + d * level(r + 1, n + 2);
    return static_cast<float>(static_cast<double>(sum) * 0.00065359477124183);
}

void reference_grid_nodes(const LightBlob* blobs, const uint8_t* levels, float offset, int32_t glow_pass,
                          float* values)
{
    for (int32_t i = 0; i < REFERENCE_GRID_ROWS; ++i) {
        for (int32_t j = 0; j < REFERENCE_GRID_COLUMNS; ++j) {
            float a = 0.0f;
            // The last sampled node row, 36, reads level rows 72 and 73. The two node rows below
            // it take the constant instead.
            if (glow_pass == 0) a = i < 37 ? reference_sample(levels, static_cast<float>(2 * j) + offset, 2 * i) : 0.35f;
            for (int32_t b = 0; b < LIGHT_BLOB_COUNT; ++b) {
                if (blobs[b].glows != glow_pass) continue;
                float dx = static_cast<float>(j) - blobs[b].x;
                float dy = static_cast<float>(i) - blobs[b].y;
                float dist = std::sqrt(dx * dx + dy * dy);
                if (dist <= blobs[b].radius) a = a + (1 - dist / blobs[b].radius) * blobs[b].strength;
            }
            if (a > 1) a = 1;
            // Keeps a full node below 1.0: 0.999 becomes 65470, and >> 8 gives 255. A plain 1.0
            // would give 256, which the mask in the renderer turns into 0.
            values[i * REFERENCE_GRID_COLUMNS + j] = static_cast<float>(static_cast<double>(a) * 0.999);
        }
    }
}

static int32_t reference_fixed(float value)
{
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(value) * 65536.0));
}

void reference_render_grid(const float* values, uint32_t* pixels, int32_t glow_pass)
{
    for (int32_t ci = 0; ci < REFERENCE_GRID_ROWS - 1; ++ci) {
        for (int32_t cj = 0; cj < REFERENCE_GRID_COLUMNS - 1; ++cj) {
            int32_t tl = reference_fixed(values[ci * REFERENCE_GRID_COLUMNS + cj]);
            int32_t tr = reference_fixed(values[ci * REFERENCE_GRID_COLUMNS + cj + 1]);
            int32_t bl = reference_fixed(values[(ci + 1) * REFERENCE_GRID_COLUMNS + cj]);
            int32_t br = reference_fixed(values[(ci + 1) * REFERENCE_GRID_COLUMNS + cj + 1]);
            int32_t p = tl;
            int32_t q = tr;
            for (int32_t r = 0; r < 8; ++r) {
                int32_t s = (q - p) / 8;
                for (int32_t k = 0; k < 8; ++k) {
                    // Starts one step in, so from 0 to 32768 the row runs 16, 32 and so on up to
                    // 128.
                    uint32_t v = static_cast<uint32_t>((p + (k + 1) * s) >> 8) & 0xFF;
                    uint32_t& pixel = pixels[(ci * 8 + r) * 400 + cj * 8 + k];
                    if (glow_pass == 0) {
                        pixel = v << 24 | v << 16 | v << 8 | v;
                    } else if (v != 0) {
                        uint32_t red = std::min<uint32_t>(((pixel >> 16) & 0xFF) + v, 255);
                        uint32_t green = std::min<uint32_t>(((pixel >> 8) & 0xFF) + v, 255);
                        uint32_t blue = std::min<uint32_t>((pixel & 0xFF) + v, 255);
                        pixel = red << 16 | green << 8 | blue;
                    }
                }
                // The division drops remainders, but every cell restarts from its own corners, so
                // the error never builds up across cells.
                p += (bl - tl) / 8;
                q += (br - tr) / 8;
            }
        }
    }
}
