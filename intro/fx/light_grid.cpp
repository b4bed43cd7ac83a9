// light_grid.cpp -- the logo as a height field, lit by swaying blobs through a coarse light grid.
#include "fx/light_grid.h"

#include <cmath>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "data/embedded.h"
#include "fx/lanes.h"
#include "fx/nearest.h"
#if defined(FX_AVX2_LOOPS)
#include <immintrin.h>
#endif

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
    int32_t n = nearest_int(x);
    float d = x - static_cast<float>(n);
    const uint8_t* upper = logo_levels + row * LOGO_WIDTH + n;
    const uint8_t* lower = upper + LOGO_WIDTH;
    float sum = (1 - d) * upper[0] + upper[1] + d * upper[2] + (1 - d) * lower[0] + lower[1] + d * lower[2];
    return static_cast<float>(sum * 0.00065359477124183);
}

#if defined(__SSE2__)
// Node row i of the grey pass, four nodes at a time through the same float and double operations
// as sample_logo_height; the columns left over one by one.
static void sample_node_row(float* out, int32_t i, int32_t columns)
{
    const uint8_t* upper = logo_levels + 2 * i * LOGO_WIDTH;
    const __m128 offset = _mm_set1_ps(logo_offset);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128d scale = _mm_set1_pd(0.00065359477124183);
    int32_t j = 0;
    for (; j + 4 <= columns; j += 4) {
        __m128 x = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(2 * j, 2 * j + 2, 2 * j + 4, 2 * j + 6)), offset);
        __m128i n = nearest_epi32(x);
        __m128 d = _mm_sub_ps(x, _mm_cvtepi32_ps(n));
        __m128 keep = _mm_sub_ps(one, d);
        int32_t at[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), n);
        auto level = [&](int32_t k) {
            return _mm_cvtepi32_ps(_mm_setr_epi32(upper[at[0] + k], upper[at[1] + k], upper[at[2] + k], upper[at[3] + k]));
        };
        __m128 sum = _mm_add_ps(_mm_mul_ps(keep, level(0)), level(1));
        sum = _mm_add_ps(sum, _mm_mul_ps(d, level(2)));
        sum = _mm_add_ps(sum, _mm_mul_ps(keep, level(LOGO_WIDTH)));
        sum = _mm_add_ps(sum, level(LOGO_WIDTH + 1));
        sum = _mm_add_ps(sum, _mm_mul_ps(d, level(LOGO_WIDTH + 2)));
        __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(sum), scale));
        __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(sum, sum)), scale));
        _mm_storeu_ps(out + j, _mm_movelh_ps(low, high));
    }
    for (; j < columns; ++j) out[j] = sample_logo_height(static_cast<float>(2 * j) + logo_offset, 2 * i);
}
#endif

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
        float* row = values + i * columns;
#if defined(__SSE2__)
        if (!glow_pass && i < SAMPLED_NODE_ROWS) {
            sample_node_row(row, i, columns);
            continue;
        }
#endif
        for (int32_t j = 0; j < columns; ++j) {
            float a = 0.0f;
            if (!glow_pass) {
                if (i < SAMPLED_NODE_ROWS) a = sample_logo_height(static_cast<float>(2 * j) + logo_offset, 2 * i);
                else a = UNSAMPLED_HEIGHT;
            }
            row[j] = a;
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
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128d factor = _mm_set1_pd(0.999);
    for (; k + 4 <= rows * columns; k += 4) {
        __m128 a = _mm_loadu_ps(values + k);
        __m128 over = _mm_cmpgt_ps(a, one);
        a = _mm_or_ps(_mm_and_ps(over, one), _mm_andnot_ps(over, a));
        __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(a), factor));
        __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), factor));
        _mm_storeu_ps(values + k, _mm_movelh_ps(low, high));
    }
#endif
    for (; k < rows * columns; ++k) {
        float a = values[k] > 1 ? 1.0f : values[k];
        values[k] = static_cast<float>(a * 0.999);
    }
}

static int32_t to_fixed(float value)
{
    return nearest_int(value * 65536.0f);
}

// One pixel row of the cells: node j's value at this row is track[j], and the cell between nodes j
// and j + 1 steps by step[j] per pixel, so its pixel k has level bits 8 to 15 of
// track[j] + (k + 1) step[j]. The arrays run on to whole eight-lane registers past the last node;
// the spare entries stay 0.
static constexpr int32_t CELL_ROW_ENTRIES = 64;
struct CellRow {
    int32_t track[CELL_ROW_ENTRIES];
    int32_t down[CELL_ROW_ENTRIES];  // the tracks' steps from one pixel row to the next
    int32_t step[CELL_ROW_ENTRIES];
};

static void put_grey(uint32_t& pixel, uint32_t v)
{
    pixel = v * 0x01010101u;
}

// Saturating add of the level to blue, green and red, top byte cleared; level 0 leaves the pixel.
static void put_glow(uint32_t& pixel, uint32_t v)
{
    if (v == 0) return;
    uint32_t red = ((pixel >> 16) & 0xFF) + v;
    uint32_t green = ((pixel >> 8) & 0xFF) + v;
    uint32_t blue = (pixel & 0xFF) + v;
    pixel = (red < 255 ? red : 255) << 16 | (green < 255 ? green : 255) << 8 | (blue < 255 ? blue : 255);
}

// A cell row of the glow pass whose node track and step are both 0 has level 0 throughout: its
// pixels stay as they are and are not visited.
template <bool GLOW>
static bool cell_row_unlit(const CellRow& row, int32_t cj)
{
    return GLOW && (row.track[cj] | row.step[cj]) == 0;
}

// Truncating division by 8 (toward zero), as the cells' steps take it.
static int32_t eighth(int32_t value)
{
    return value / 8;
}

// Each pixel row: the cells' steps from the tracks, the pixels stored, the tracks moved down a row.
template <bool GLOW>
static void put_cell_rows_plain(CellRow& row, int32_t cell_columns, uint32_t* pixels)
{
    for (int32_t cj = 0; cj < cell_columns; ++cj) row.step[cj] = eighth(row.track[cj + 1] - row.track[cj]);
    for (int32_t cj = 0; cj < cell_columns; ++cj, pixels += 8) {
        if (cell_row_unlit<GLOW>(row, cj)) continue;
        for (int32_t k = 0; k < 8; ++k) {
            uint32_t v = static_cast<uint32_t>(((row.track[cj] + (k + 1) * row.step[cj]) >> 8) & 0xFF);
            if (GLOW) put_glow(pixels[k], v);
            else put_grey(pixels[k], v);
        }
    }
    for (int32_t j = 0; j <= cell_columns; ++j) row.track[j] += row.down[j];
}

#if defined(__SSE2__)
// Level bytes spread into blue, green and red (and the top byte for grey) of each 32-bit lane.
static __m128i spread_level(__m128i v, bool top)
{
    __m128i twice = _mm_or_si128(v, _mm_slli_epi32(v, 8));
    return top ? _mm_or_si128(twice, _mm_slli_epi32(twice, 16)) : _mm_or_si128(twice, _mm_slli_epi32(v, 16));
}

template <bool GLOW>
static void put_four(uint32_t* pixels, __m128i v)
{
    __m128i* out = reinterpret_cast<__m128i*>(pixels);
    if (!GLOW) return _mm_storeu_si128(out, spread_level(v, true));
    __m128i pixel = _mm_loadu_si128(out);
    __m128i lit = _mm_and_si128(_mm_adds_epu8(pixel, spread_level(v, false)), _mm_set1_epi32(0x00FFFFFF));
    __m128i unlit = _mm_cmpeq_epi32(v, _mm_setzero_si128());
    _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(unlit, pixel), _mm_andnot_si128(unlit, lit)));
}

// The truncating division by 8 of four lanes.
static __m128i eighths(__m128i x)
{
    return _mm_srai_epi32(_mm_add_epi32(x, _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(7))), 3);
}

template <bool GLOW>
static void put_cell_rows_sse2(CellRow& row, int32_t cell_columns, uint32_t* pixels)
{
    for (int32_t cj = 0; cj < cell_columns; cj += 4) {
        __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.track + cj));
        __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.track + cj + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.step + cj), eighths(_mm_sub_epi32(right, left)));
    }
    const __m128i byte = _mm_set1_epi32(0xFF);
    for (int32_t cj = 0; cj < cell_columns; ++cj, pixels += 8) {
        if (cell_row_unlit<GLOW>(row, cj)) continue;
        int32_t p = row.track[cj];
        int32_t s = row.step[cj];
#if defined(__wasm_simd128__)
        // One product where the SSE2 form builds the register lane by lane.
        const __m128i multiples = reinterpret_cast<__m128i>(wasm_i32x4_mul(wasm_i32x4_splat(s), wasm_i32x4_make(1, 2, 3, 4)));
#else
        const __m128i multiples = _mm_setr_epi32(s, 2 * s, 3 * s, 4 * s);
#endif
        __m128i first = _mm_add_epi32(_mm_set1_epi32(p), multiples);
        __m128i second = _mm_add_epi32(first, _mm_set1_epi32(4 * s));
        put_four<GLOW>(pixels, _mm_and_si128(_mm_srai_epi32(first, 8), byte));
        put_four<GLOW>(pixels + 4, _mm_and_si128(_mm_srai_epi32(second, 8), byte));
    }
    for (int32_t j = 0; j <= cell_columns; j += 4) {
        __m128i* track = reinterpret_cast<__m128i*>(row.track + j);
        _mm_storeu_si128(track, _mm_add_epi32(_mm_loadu_si128(track), _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.down + j))));
    }
}
#endif

#if defined(FX_AVX2_LOOPS)
// A whole cell row of eight pixels in one register.
template <bool GLOW>
FX_AVX2 static void put_cell_rows_avx2(CellRow& row, int32_t cell_columns, uint32_t* pixels)
{
    for (int32_t cj = 0; cj < cell_columns; cj += 8) {
        __m256i x = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.track + cj + 1)),
                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.track + cj)));
        x = _mm256_srai_epi32(_mm256_add_epi32(x, _mm256_and_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32(7))), 3);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row.step + cj), x);
    }
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i multiples = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8);
    // Byte 0 of each lane into bytes 0 to 3 (grey) or 0 to 2 with the top byte 0 (glow).
    const __m256i spread = GLOW ? _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1,
                                                   0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1)
                                : _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12,
                                                   0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    for (int32_t cj = 0; cj < cell_columns; ++cj, pixels += 8) {
        if (cell_row_unlit<GLOW>(row, cj)) continue;
        __m256i sums = _mm256_add_epi32(_mm256_set1_epi32(row.track[cj]),
                                        _mm256_mullo_epi32(_mm256_set1_epi32(row.step[cj]), multiples));
        __m256i v = _mm256_and_si256(_mm256_srai_epi32(sums, 8), byte);
        __m256i levels = _mm256_shuffle_epi8(v, spread);
        __m256i* out = reinterpret_cast<__m256i*>(pixels);
        if (!GLOW) {
            _mm256_storeu_si256(out, levels);
            continue;
        }
        __m256i pixel = _mm256_loadu_si256(out);
        __m256i lit = _mm256_and_si256(_mm256_adds_epu8(pixel, levels), _mm256_set1_epi32(0x00FFFFFF));
        _mm256_storeu_si256(out, _mm256_blendv_epi8(lit, pixel, _mm256_cmpeq_epi32(v, _mm256_setzero_si256())));
    }
    for (int32_t j = 0; j <= cell_columns; j += 8) {
        __m256i* track = reinterpret_cast<__m256i*>(row.track + j);
        _mm256_storeu_si256(track, _mm256_add_epi32(_mm256_loadu_si256(track),
                                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.down + j))));
    }
}
#endif

// Walks the 8 x 8 cells pixel row by pixel row: the node values in 16.16 stepped down the cell
// rows by additions, each pixel row stored by the loop of the lanes in use.
template <bool GLOW>
static void render_cells(const LightGrid* grid, uint32_t* pixels)
{
    void (*put)(CellRow&, int32_t, uint32_t*) = put_cell_rows_plain<GLOW>;
#if defined(__SSE2__)
    put = put_cell_rows_sse2<GLOW>;
#endif
#if defined(FX_AVX2_LOOPS)
    if (fx_avx2_in_use()) put = put_cell_rows_avx2<GLOW>;
#endif
    int32_t cell_rows = grid->rows - 1 < GRID_CELL_ROWS ? grid->rows - 1 : GRID_CELL_ROWS;
    int32_t cell_columns = grid->columns - 1 < GRID_CELL_COLUMNS ? grid->columns - 1 : GRID_CELL_COLUMNS;
    int32_t lower[GRID_CELL_COLUMNS + 1];
    CellRow row = {};
    for (int32_t j = 0; j <= cell_columns; ++j) lower[j] = to_fixed(grid->values[j]);
    for (int32_t ci = 0; ci < cell_rows; ++ci) {
        const float* bottom = grid->values + (ci + 1) * grid->columns;
        for (int32_t j = 0; j <= cell_columns; ++j) {
            row.track[j] = lower[j];
            lower[j] = to_fixed(bottom[j]);
            row.down[j] = eighth(lower[j] - row.track[j]);
        }
        uint32_t* out = pixels + ci * 8 * GRID_IMAGE_WIDTH;
        for (int32_t r = 0; r < 8; ++r, out += GRID_IMAGE_WIDTH) put(row, cell_columns, out);
    }
}

void render_grid_grey(const LightGrid* grid, uint32_t* pixels)
{
    render_cells<false>(grid, pixels);
}

void render_grid_glow(const LightGrid* grid, uint32_t* pixels)
{
    render_cells<true>(grid, pixels);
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
