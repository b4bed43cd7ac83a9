// lens_columns.cpp -- two columns of drifting metaballs that refract the picture like rounded lenses.
#include "fx/lens_columns.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static constexpr int32_t SPARE_WIDTH = 400;
static constexpr int32_t SPARE_HEIGHT = 300;
// Balls live between these rows: born above the picture, faded out below it.
static constexpr float BALL_BIRTH_ROW = -128.0f;
static constexpr float BALL_DEATH_ROW = 428.0f;
static constexpr float RAND_SCALE = 1.0f / 32767;

static LensColumn lens_columns[2] = {};
static int32_t lens_update_turn = -1;
static int32_t lens_apply_turn = -1;
static int32_t lens_particles_ready = 0;
static Image* lens_spare = nullptr;
static uint32_t lens_random_seed = 1;

// The classic 15-bit linear congruential generator, from the same unseeded start every run.
int32_t lens_random()
{
    lens_random_seed = lens_random_seed * 214013u + 2531011u;
    return static_cast<int32_t>((lens_random_seed >> 16) & 0x7FFF);
}

int32_t init_lens_columns()
{
    for (LensColumn& column : lens_columns) {
        column.row_width = static_cast<float*>(std::calloc(LENS_WIDTH_ROWS, sizeof(float)));
        if (!column.row_width) return 0;
    }
    lens_spare = image_create(SPARE_WIDTH, SPARE_HEIGHT);
    if (!lens_spare) return 0;
    lens_columns[0].centre_x = 100;
    lens_columns[0].tint = 0xff102080u;
    lens_columns[1].centre_x = 132;
    lens_columns[1].tint = 0xff802010u;
    return 1;
}

static float random_weight()
{
    return lens_random() * RAND_SCALE * 40 + 30;
}

// Both columns' balls at once, from the standard generator in its unseeded state.
static void place_balls()
{
    for (int32_t i = 0; i < LENS_BALL_COUNT; ++i) {
        for (LensColumn& column : lens_columns) {
            column.particle_y[i] = static_cast<float>(lens_random() % 300);
            column.particle_speed[i] = static_cast<float>(lens_random() * RAND_SCALE * 0.5);
            column.particle_weight[i] = random_weight();
            column.particle_strength[i] = 0.0f;
        }
    }
}

static void move_balls(LensColumn& column, float elapsed_ms)
{
    for (int32_t i = 0; i < LENS_BALL_COUNT; ++i) {
        float y = column.particle_y[i] + elapsed_ms * column.particle_speed[i];
        float weight = column.particle_weight[i];
        if (y > 300) column.particle_strength[i] = weight * std::fabs(128 - (y - 300)) / 128;
        else if (y < 0) column.particle_strength[i] = weight * std::fabs(y + 128) / 128;
        else column.particle_strength[i] = weight;
        if (y > BALL_DEATH_ROW) {
            y = BALL_BIRTH_ROW;
            column.particle_strength[i] = 0.0f;
            column.particle_weight[i] = random_weight();
        }
        column.particle_y[i] = y;
    }
}

void update_lens_column(uint32_t, int32_t, float elapsed_ms)
{
    LensColumn* column = &lens_columns[0];
    if (++lens_update_turn != 0) {
        column = &lens_columns[1];
        lens_update_turn = -1;
    }
    if (!lens_particles_ready) {
        lens_particles_ready = 1;
        place_balls();
    }
    move_balls(*column, elapsed_ms);
    compute_lens_row_widths(column->particle_y, column->particle_strength, column->row_width);
}

float lens_half_width(int32_t steps, const int32_t* distances, const float* strengths, int32_t count)
{
    float result = 255.0f;
    float a = -127.5f;
    for (int32_t step = 0; step < steps; ++step) {
        float b = result + a;
        float sum = 0.0f;
        for (int32_t j = 0; j < count; ++j) {
            float dist = std::sqrt(b * b + static_cast<float>(distances[j] * distances[j]));
            sum = sum + strengths[j] / (dist > 0.01f ? dist : 0.01f);
        }
        if (1.0f / count * sum < 0.5f) result = b;
        a = a / 2;
    }
    return result;
}

#if defined(__SSE2__)
// Four rows at a time, one per lane: each lane runs its own bisection with the same float
// operations in the same order as lens_half_width, so the lanes give exactly its results.
void compute_lens_row_widths(const float* particle_y, const float* strengths, float* row_width)
{
    int32_t ball_rows[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) ball_rows[j] = static_cast<int32_t>(std::lrintf(particle_y[j]));
    __m128 strength[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) strength[j] = _mm_set1_ps(strengths[j]);
    const __m128 least_distance = _mm_set1_ps(0.01f);
    const __m128 mean = _mm_set1_ps(1.0f / LENS_BALL_COUNT);
    const __m128 threshold = _mm_set1_ps(0.5f);
    for (int32_t r = 0; r < LENS_WIDTH_ROWS; r += 4) {
        __m128 squared_distance[LENS_BALL_COUNT];
        for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
            int32_t d[4];
            for (int32_t lane = 0; lane < 4; ++lane) d[lane] = std::abs(r + lane - ball_rows[j]);
            squared_distance[j] = _mm_setr_ps(static_cast<float>(d[0] * d[0]), static_cast<float>(d[1] * d[1]),
                                              static_cast<float>(d[2] * d[2]), static_cast<float>(d[3] * d[3]));
        }
        __m128 result = _mm_set1_ps(255.0f);
        float a = -127.5f;
        for (int32_t step = 0; step < LENS_BISECTION_STEPS; ++step) {
            __m128 b = _mm_add_ps(result, _mm_set1_ps(a));
            __m128 b_squared = _mm_mul_ps(b, b);
            __m128 sum = _mm_setzero_ps();
            for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
                __m128 dist = _mm_sqrt_ps(_mm_add_ps(b_squared, squared_distance[j]));
                sum = _mm_add_ps(sum, _mm_div_ps(strength[j], _mm_max_ps(dist, least_distance)));
            }
            __m128 outside = _mm_cmplt_ps(_mm_mul_ps(mean, sum), threshold);
            result = _mm_or_ps(_mm_and_ps(outside, b), _mm_andnot_ps(outside, result));
            a = a / 2;
        }
        float widths[4];
        _mm_storeu_ps(widths, result);
        for (int32_t lane = 0; lane < 4 && r + lane < LENS_WIDTH_ROWS; ++lane) row_width[r + lane] = widths[lane];
    }
}
#else
void compute_lens_row_widths(const float* particle_y, const float* strengths, float* row_width)
{
    int32_t ball_rows[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) ball_rows[j] = static_cast<int32_t>(std::lrintf(particle_y[j]));
    int32_t distances[LENS_BALL_COUNT];
    for (int32_t r = 0; r < LENS_WIDTH_ROWS; ++r) {
        for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) distances[j] = std::abs(r - ball_rows[j]);
        row_width[r] = lens_half_width(LENS_BISECTION_STEPS, distances, strengths, LENS_BALL_COUNT);
    }
}
#endif

// The four values a lens segment interpolates between, at one end point.
struct LensPoint {
    int32_t column;
    int32_t row;
    int32_t tint_weight;
    int32_t shade;
};

static int32_t round_to_int(double value)
{
    return static_cast<int32_t>(std::nearbyint(value));
}

static int32_t at_most_255(int32_t value)
{
    return value < 255 ? value : 255;
}

// The end point at offset h from the centre; the left rim (first) has no tint lift and a dark shade.
static LensPoint lens_point(int32_t centre_x, int32_t y, double w, double dw, int32_t h, int32_t radius, int32_t first)
{
    double hf = h < radius ? h : radius;
    double q = std::fabs(w * w - hf * hf);
    double s = std::sqrt(q);
    LensPoint point;
    point.column = centre_x + h + round_to_int(s * hf / w);
    point.row = y + round_to_int(0.5 * s * dw);
    point.tint_weight = at_most_255(round_to_int(std::sqrt(q + hf * hf)) + (first ? 0 : 32));
    point.shade = at_most_255((first ? 64 : 128) + round_to_int(2 * s));
    return point;
}

// Each channel of c scaled by weight / 256 and floored, on packed channels.
static uint32_t scale_channels(uint32_t c, uint32_t weight)
{
    return ((((c & 0x00FF00FFu) * weight) & 0xFF00FF00u) | (((c & 0x0000FF00u) * weight) & 0x00FF0000u)) >> 8;
}

// A segment value in 16.16, stepped by an eighth of the way to the next end point per pixel.
struct LensStep {
    int64_t value;
    int64_t step;
};

static LensStep lens_step(int32_t from, int32_t to)
{
    return LensStep{static_cast<int64_t>(from) * 65536, static_cast<int64_t>(to - from) * 8192};
}

// The integer part, rounded down, then one step on.
static int32_t next_value(LensStep& s)
{
    int32_t value = static_cast<int32_t>(s.value >> 16);
    s.value += s.step;
    return value;
}

void refract_lens_column(int32_t centre_x, const float* widths, const Image* source, Image* destination,
                         uint32_t tint)
{
    int32_t width = source->width < destination->width ? source->width : destination->width;
    // The lens spans centre - R to centre + R - 1: R is limited so that span stays inside the row.
    int32_t limit = centre_x < width - centre_x ? centre_x : width - centre_x;
    if (limit < 0) limit = 0;
    const uint8_t* source_pixels = reinterpret_cast<const uint8_t*>(source->pixels);
    int32_t last_column = source->width - 1;
    for (int32_t y = 0; y < LENS_DRAWN_ROWS; ++y) {
        const uint32_t* source_row =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(source->pixels) + y * source->pitch);
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(destination->pixels) + y * destination->pitch);
        float w = std::fabs(widths[y]);
        int32_t radius = static_cast<int32_t>(std::lrintf(w));
        if (radius > limit) radius = limit;
        int32_t left = centre_x - radius < 0 ? 0 : (centre_x - radius > width ? width : centre_x - radius);
        int32_t right = centre_x + radius < 0 ? 0 : (centre_x + radius > width ? width : centre_x + radius);
        std::memcpy(out, source_row, static_cast<size_t>(left) * 4);
        if (radius > 0) {
            double dw = static_cast<double>(std::fabs(widths[y + 1])) - static_cast<double>(w);
            int32_t h0 = -radius;
            LensPoint p0 = lens_point(centre_x, y, w, dw, h0, radius, 1);
            while (h0 < radius) {
                int32_t h1 = h0 + 8;
                LensPoint p1 = lens_point(centre_x, y, w, dw, h1, radius, 0);
                int32_t count = radius - h0 < 8 ? radius - h0 : 8;
                uint32_t* pixel = out + centre_x + h0;
                LensStep column = lens_step(p0.column, p1.column);
                LensStep row = lens_step(p0.row, p1.row);
                LensStep tint_weight = lens_step(p0.tint_weight, p1.tint_weight);
                LensStep shade = lens_step(p0.shade, p1.shade);
                for (int32_t k = 0; k < count; ++k) {
                    int32_t u = next_value(column);
                    int32_t v = next_value(row);
                    uint32_t t = static_cast<uint32_t>(next_value(tint_weight));
                    uint32_t b = static_cast<uint32_t>(next_value(shade));
                    if (static_cast<uint32_t>(v) >= LENS_DRAWN_ROWS) v = std::abs(v) % LENS_DRAWN_ROWS;
                    u = u < 0 ? 0 : (u > last_column ? last_column : u);
                    uint32_t p = reinterpret_cast<const uint32_t*>(source_pixels + v * source->pitch)[u];
                    uint32_t tinted = scale_channels(p, 256 - t) + scale_channels(tint, t + 1);
                    pixel[k] = scale_channels(tinted, b + 1);
                }
                h0 = h1;
                p0 = p1;
            }
        }
        std::memcpy(out + right, source_row + right, static_cast<size_t>(width - right) * 4);
    }
}

Image* apply_lens_column(Image* image)
{
    Image* result = lens_spare;
    lens_spare = image;
    LensColumn* column = &lens_columns[0];
    if (++lens_apply_turn != 0) {
        column = &lens_columns[1];
        lens_apply_turn = -1;
    }
    refract_lens_column(column->centre_x, column->row_width, image, result, column->tint);
    return result;
}

LensColumn* lens_column(int32_t index)
{
    return &lens_columns[index];
}

int32_t* lens_update_turn_state()
{
    return &lens_update_turn;
}

int32_t* lens_apply_turn_state()
{
    return &lens_apply_turn;
}

int32_t* lens_particles_ready_state()
{
    return &lens_particles_ready;
}

Image** lens_spare_state()
{
    return &lens_spare;
}

uint32_t* lens_random_state()
{
    return &lens_random_seed;
}
