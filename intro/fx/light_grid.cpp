// light_grid.cpp -- the logo as a height field, lit by swaying blobs through a coarse light grid.
#include "fx/light_grid.h"

#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The node indices from centre - reach to centre + reach, widened by one each way and clipped to
// 0 .. count - 1; all of them when the blob is not finite.
static void blob_span(float centre, float reach, int32_t count, int32_t& first, int32_t& last)
{
    double low = std::floor(static_cast<double>(centre) - reach) - 1;
    double high = std::ceil(static_cast<double>(centre) + reach) + 1;
    first = low >= 0 ? (low < count ? static_cast<int32_t>(low) : count) : 0;
    last = high <= count - 1 ? (high >= 0 ? static_cast<int32_t>(high) : -1) : count - 1;
}

// Sets every node from the picture (grey pass) or from 0 (glow pass), then adds the blobs of that
// pass in table order. A blob only visits the nodes around it: a node more than a whole unit
// beyond its radius in either direction fails the distance test anyway.
static void compute_nodes(int32_t glow_pass)
{
    float* values = light_grid->values;
    int32_t columns = light_grid->columns;
    int32_t rows = light_grid->rows;
    for (int32_t i = 0; i < rows; ++i) {
        for (int32_t j = 0; j < columns; ++j) {
            float a = 0.0f;
            if (!glow_pass) {
                if (i < SAMPLED_NODE_ROWS) a = sample_logo_height(static_cast<float>(2 * j) + logo_offset, 2 * i);
                else a = UNSAMPLED_HEIGHT;
            }
            values[i * columns + j] = a;
        }
    }
    for (const LightBlob& blob : light_blobs) {
        if (blob.glows != glow_pass) continue;
        int32_t first_row, last_row, first_column, last_column;
        blob_span(blob.y, blob.radius, rows, first_row, last_row);
        blob_span(blob.x, blob.radius, columns, first_column, last_column);
        for (int32_t i = first_row; i <= last_row; ++i) {
            float dy = static_cast<float>(i) - blob.y;
            for (int32_t j = first_column; j <= last_column; ++j) {
                float dx = static_cast<float>(j) - blob.x;
                float dist = std::sqrt(dx * dx + dy * dy);
                float& a = values[i * columns + j];
                if (!(dist > blob.radius)) a = a + (1 - dist / blob.radius) * blob.strength;
            }
        }
    }
    for (int32_t k = 0; k < rows * columns; ++k) {
        float a = values[k] > 1 ? 1.0f : values[k];
        values[k] = static_cast<float>(a * 0.999);
    }
}

static int32_t to_fixed(float value)
{
    return static_cast<int32_t>(std::lrintf(value * 65536.0f));
}

#if defined(__SSE2__)
// The levels of one cell row, pixels 0 to 3 and 4 to 7: bits 8 to 15 of p + (k + 1) s.
struct CellRowLevels {
    __m128i low;
    __m128i high;
};

static CellRowLevels cell_row_levels(int32_t p, int32_t s)
{
    const __m128i byte = _mm_set1_epi32(0xFF);
    __m128i first = _mm_add_epi32(_mm_set1_epi32(p), _mm_setr_epi32(s, 2 * s, 3 * s, 4 * s));
    __m128i second = _mm_add_epi32(first, _mm_set1_epi32(4 * s));
    return CellRowLevels{_mm_and_si128(_mm_srai_epi32(first, 8), byte), _mm_and_si128(_mm_srai_epi32(second, 8), byte)};
}

// A level in bytes 0 to 2 of each lane (and byte 3 too when `top`).
static __m128i spread_level(__m128i v, bool top)
{
    __m128i twice = _mm_or_si128(v, _mm_slli_epi32(v, 8));
    return top ? _mm_or_si128(twice, _mm_slli_epi32(twice, 16)) : _mm_or_si128(twice, _mm_slli_epi32(v, 16));
}

static void put_grey(uint32_t* row, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), spread_level(v, true));
}

// Saturating add of the level to blue, green and red, top byte cleared; level 0 leaves the pixel.
static void put_glow(uint32_t* row, __m128i v)
{
    __m128i pixel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    __m128i lit = _mm_and_si128(_mm_adds_epu8(pixel, spread_level(v, false)), _mm_set1_epi32(0x00FFFFFF));
    __m128i unlit = _mm_cmpeq_epi32(v, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_or_si128(_mm_and_si128(unlit, pixel), _mm_andnot_si128(unlit, lit)));
}
#else
static void put_grey(uint32_t& pixel, uint32_t v)
{
    pixel = v * 0x01010101u;
}

static void put_glow(uint32_t& pixel, uint32_t v)
{
    if (v == 0) return;
    uint32_t red = ((pixel >> 16) & 0xFF) + v;
    uint32_t green = ((pixel >> 8) & 0xFF) + v;
    uint32_t blue = (pixel & 0xFF) + v;
    pixel = (red < 255 ? red : 255) << 16 | (green < 255 ? green : 255) << 8 | (blue < 255 ? blue : 255);
}
#endif

// Walks the 8 x 8 cells, stepping the corner values in 16.16; PUT stores levels into pixels.
template <typename Put>
static void render_cells(const LightGrid* grid, uint32_t* pixels, Put put)
{
    int32_t cell_rows = grid->rows - 1 < GRID_CELL_ROWS ? grid->rows - 1 : GRID_CELL_ROWS;
    int32_t cell_columns = grid->columns - 1 < GRID_CELL_COLUMNS ? grid->columns - 1 : GRID_CELL_COLUMNS;
    int32_t upper[GRID_CELL_COLUMNS + 1];
    int32_t lower[GRID_CELL_COLUMNS + 1];
    for (int32_t j = 0; j <= cell_columns; ++j) lower[j] = to_fixed(grid->values[j]);
    for (int32_t ci = 0; ci < cell_rows; ++ci) {
        const float* bottom = grid->values + (ci + 1) * grid->columns;
        for (int32_t j = 0; j <= cell_columns; ++j) {
            upper[j] = lower[j];
            lower[j] = to_fixed(bottom[j]);
        }
        for (int32_t cj = 0; cj < cell_columns; ++cj) {
            int32_t p = upper[cj];
            int32_t q = upper[cj + 1];
            int32_t dp = (lower[cj] - p) / 8;
            int32_t dq = (lower[cj + 1] - q) / 8;
            uint32_t* row = pixels + ci * 8 * GRID_IMAGE_WIDTH + cj * 8;
            for (int32_t r = 0; r < 8; ++r, row += GRID_IMAGE_WIDTH) {
                int32_t s = (q - p) / 8;
#if defined(__SSE2__)
                CellRowLevels levels = cell_row_levels(p, s);
                put(row, levels.low);
                put(row + 4, levels.high);
#else
                for (int32_t k = 0; k < 8; ++k) put(row[k], static_cast<uint32_t>(((p + (k + 1) * s) >> 8) & 0xFF));
#endif
                p += dp;
                q += dq;
            }
        }
    }
}

void render_grid_grey(const LightGrid* grid, uint32_t* pixels)
{
    render_cells(grid, pixels, put_grey);
}

void render_grid_glow(const LightGrid* grid, uint32_t* pixels)
{
    render_cells(grid, pixels, put_glow);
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
