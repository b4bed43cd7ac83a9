// light_grid.cpp -- the logo as a height field, lit by swaying blobs through a coarse light grid.
#include "fx/light_grid.h"

#include <cmath>
#include <cstdlib>

#include "data/embedded.h"

static constexpr int32_t GRID_CELL_COLUMNS = 50;
static constexpr int32_t GRID_CELL_ROWS = 38;
// Node rows from here on would sample below the picture; they take the background's height.
static constexpr int32_t SAMPLED_NODE_ROWS = 37;
static constexpr float UNSAMPLED_HEIGHT = 0.35f;

static LightGrid* light_grid = nullptr;
static uint8_t* logo_levels = nullptr;
static LightBlob light_blobs[LIGHT_BLOB_COUNT] = {};
static float light_phase = 0.0f;
static float logo_offset = 0.0f;

LightGrid* light_grid_create(int32_t width, int32_t height)
{
    LightGrid* grid = static_cast<LightGrid*>(std::malloc(sizeof(LightGrid)));
    if (!grid) return nullptr;
    grid->columns = width + 1;
    grid->rows = height + 1;
    grid->values = static_cast<float*>(std::calloc(static_cast<size_t>(grid->columns) * grid->rows, sizeof(float)));
    if (!grid->values) {
        std::free(grid);
        return nullptr;
    }
    return grid;
}

int32_t init_light_grid()
{
    light_grid = light_grid_create(GRID_CELL_COLUMNS, GRID_CELL_ROWS);
    if (!light_grid) return 0;
    logo_levels = static_cast<uint8_t*>(std::calloc(LOGO_WIDTH * LOGO_HEIGHT, 1));
    if (!logo_levels) return 0;
    // The ramp is indexed byte by byte: value v takes level v / 3.
    const uint8_t* picture = embedded_picture();
    const uint8_t* ramp = embedded_ramp();
    for (int32_t k = 0; k < LOGO_WIDTH * LOGO_HEIGHT; ++k) logo_levels[k] = ramp[picture[k]];
    return 1;
}

void update_light_blobs(uint32_t, int32_t, float elapsed_ms)
{
    for (int32_t i = 0; i < LIGHT_BLOB_COUNT; ++i) {
        float t = static_cast<float>(i) + light_phase;
        double brightness = 0.8 + 0.4 * std::cos(static_cast<double>(t));
        LightBlob& blob = light_blobs[i];
        blob.y = static_cast<float>(2 * i - 2.5);
        blob.x = static_cast<float>(14.5 + 15 * std::sin(static_cast<double>(t)));
        blob.glows = brightness > 0.5 ? 1 : 0;
        blob.strength = static_cast<float>(0.5 * brightness);
        blob.radius = 3.5f;
    }
    logo_offset = static_cast<float>((std::sin(0.1 * light_phase) + 1) * 174);
    light_phase = static_cast<float>(light_phase + elapsed_ms * 0.001);
}

float sample_logo_height(float x, int32_t row)
{
    int32_t n = static_cast<int32_t>(std::lrintf(x));
    float d = x - static_cast<float>(n);
    const uint8_t* upper = logo_levels + row * LOGO_WIDTH + n;
    const uint8_t* lower = upper + LOGO_WIDTH;
    float sum = (1 - d) * upper[0] + upper[1] + d * upper[2] + (1 - d) * lower[0] + lower[1] + d * lower[2];
    return static_cast<float>(sum * 0.00065359477124183);
}

// Sets every node from the picture (grey pass) or from 0 (glow pass) plus the blobs of that pass.
static void compute_nodes(int32_t glow_pass)
{
    for (int32_t i = 0; i < light_grid->rows; ++i) {
        for (int32_t j = 0; j < light_grid->columns; ++j) {
            float a = 0.0f;
            if (!glow_pass) {
                if (i < SAMPLED_NODE_ROWS) a = sample_logo_height(static_cast<float>(2 * j) + logo_offset, 2 * i);
                else a = UNSAMPLED_HEIGHT;
            }
            for (const LightBlob& blob : light_blobs) {
                if (blob.glows != glow_pass) continue;
                float dx = static_cast<float>(j) - blob.x;
                float dy = static_cast<float>(i) - blob.y;
                float dist = std::sqrt(dx * dx + dy * dy);
                if (!(dist > blob.radius)) a = a + (1 - dist / blob.radius) * blob.strength;
            }
            if (a > 1) a = 1;
            light_grid->values[i * light_grid->columns + j] = static_cast<float>(a * 0.999);
        }
    }
}

static int32_t to_fixed(float value)
{
    return static_cast<int32_t>(std::lrintf(value * 65536.0f));
}

// Walks the 8 x 8 cells, stepping the corner values in 16.16; PUT stores one level into a pixel.
template <typename Put>
static void render_cells(const LightGrid* grid, uint32_t* pixels, Put put)
{
    int32_t cell_rows = grid->rows - 1 < GRID_CELL_ROWS ? grid->rows - 1 : GRID_CELL_ROWS;
    int32_t cell_columns = grid->columns - 1 < GRID_CELL_COLUMNS ? grid->columns - 1 : GRID_CELL_COLUMNS;
    for (int32_t ci = 0; ci < cell_rows; ++ci) {
        const float* top = grid->values + ci * grid->columns;
        const float* bottom = top + grid->columns;
        for (int32_t cj = 0; cj < cell_columns; ++cj) {
            int32_t p = to_fixed(top[cj]);
            int32_t q = to_fixed(top[cj + 1]);
            int32_t dp = (to_fixed(bottom[cj]) - p) / 8;
            int32_t dq = (to_fixed(bottom[cj + 1]) - q) / 8;
            uint32_t* row = pixels + ci * 8 * GRID_IMAGE_WIDTH + cj * 8;
            for (int32_t r = 0; r < 8; ++r, row += GRID_IMAGE_WIDTH) {
                int32_t s = (q - p) / 8;
                for (int32_t k = 0; k < 8; ++k) put(row[k], static_cast<uint32_t>(((p + (k + 1) * s) >> 8) & 0xFF));
                p += dp;
                q += dq;
            }
        }
    }
}

void render_grid_grey(const LightGrid* grid, uint32_t* pixels)
{
    render_cells(grid, pixels, [](uint32_t& pixel, uint32_t v) { pixel = v * 0x01010101u; });
}

void render_grid_glow(const LightGrid* grid, uint32_t* pixels)
{
    render_cells(grid, pixels, [](uint32_t& pixel, uint32_t v) {
        if (v == 0) return;
        uint32_t red = ((pixel >> 16) & 0xFF) + v;
        uint32_t green = ((pixel >> 8) & 0xFF) + v;
        uint32_t blue = (pixel & 0xFF) + v;
        pixel = (red < 255 ? red : 255) << 16 | (green < 255 ? green : 255) << 8 | (blue < 255 ? blue : 255);
    });
}

Image* draw_light_grid(Image* image)
{
    compute_nodes(0);
    render_grid_grey(light_grid, image->pixels);
    return image;
}

Image* add_light_glow(Image* image)
{
    compute_nodes(1);
    render_grid_glow(light_grid, image->pixels);
    return image;
}

LightGrid* light_grid_state()
{
    return light_grid;
}

LightBlob* light_blob_table()
{
    return light_blobs;
}

uint8_t* logo_level_table()
{
    return logo_levels;
}

float* light_phase_state()
{
    return &light_phase;
}

float* logo_offset_state()
{
    return &logo_offset;
}
