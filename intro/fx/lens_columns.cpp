// lens_columns.cpp -- two columns of drifting metaballs that refract the picture like rounded lenses.
#include "fx/lens_columns.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fx/lanes.h"
#if defined(FX_AVX2_LOOPS)
#include <immintrin.h>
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

// Both columns' balls at once, from the generator's fixed start.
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

static int32_t round_to_int(double value)
{
#if defined(__SSE2__)
    return _mm_cvtsd_si32(_mm_set_sd(value));
#else
    return static_cast<int32_t>(std::nearbyint(value));
#endif
}

static int32_t round_to_int(float value)
{
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(value));
#else
    return static_cast<int32_t>(std::nearbyint(value));
#endif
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

#if defined(FX_AVX2_LOOPS)
// Eight rows at a time, as the four-lane loop below.
FX_AVX2 static void compute_widths_avx2(const int32_t* ball_rows, const float* strengths, float* row_width)
{
    __m256 strength[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) strength[j] = _mm256_set1_ps(strengths[j]);
    const __m256 least_distance = _mm256_set1_ps(0.01f);
    const __m256 mean = _mm256_set1_ps(1.0f / LENS_BALL_COUNT);
    const __m256 threshold = _mm256_set1_ps(0.5f);
    for (int32_t r = 0; r < LENS_WIDTH_ROWS; r += 8) {
        const __m256i rows = _mm256_add_epi32(_mm256_set1_epi32(r), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        __m256 squared_distance[LENS_BALL_COUNT];
        for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
            __m256i d = _mm256_abs_epi32(_mm256_sub_epi32(rows, _mm256_set1_epi32(ball_rows[j])));
            squared_distance[j] = _mm256_cvtepi32_ps(_mm256_mullo_epi32(d, d));
        }
        __m256 result = _mm256_set1_ps(255.0f);
        float a = -127.5f;
        for (int32_t step = 0; step < LENS_BISECTION_STEPS; ++step) {
            __m256 b = _mm256_add_ps(result, _mm256_set1_ps(a));
            __m256 b_squared = _mm256_mul_ps(b, b);
            __m256 sum = _mm256_setzero_ps();
            for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
                __m256 dist = _mm256_sqrt_ps(_mm256_add_ps(b_squared, squared_distance[j]));
                sum = _mm256_add_ps(sum, _mm256_div_ps(strength[j], _mm256_max_ps(dist, least_distance)));
            }
            __m256 outside = _mm256_cmp_ps(_mm256_mul_ps(mean, sum), threshold, _CMP_LT_OQ);
            result = _mm256_blendv_ps(result, b, outside);
            a = a / 2;
        }
        float widths[8];
        _mm256_storeu_ps(widths, result);
        for (int32_t lane = 0; lane < 8 && r + lane < LENS_WIDTH_ROWS; ++lane) row_width[r + lane] = widths[lane];
    }
}
#endif

#if defined(__SSE2__)
// Four rows at a time, one per lane: each lane runs its own bisection with the same float
// operations in the same order as lens_half_width, so the lanes give exactly its results.
void compute_lens_row_widths(const float* particle_y, const float* strengths, float* row_width)
{
    int32_t ball_rows[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) ball_rows[j] = round_to_int(particle_y[j]);
#if defined(FX_AVX2_LOOPS)
    if (fx_avx2_in_use()) return compute_widths_avx2(ball_rows, strengths, row_width);
#endif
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
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) ball_rows[j] = round_to_int(particle_y[j]);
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

// Value k of a segment from a to b: a x 65536 + k (b - a) x 8192 in 16.16, its integer part taken
// by an arithmetic shift, which is a plus k (b - a) / 8 rounded down.
static int32_t segment_value(int32_t a, int32_t b, int32_t k)
{
    return a + ((k * (b - a)) >> 3);
}

#if !defined(__SSE2__)
// Each channel of c scaled by weight / 256 and floored, on packed channels.
static uint32_t scale_channels(uint32_t c, uint32_t weight)
{
    return ((((c & 0x00FF00FFu) * weight) & 0xFF00FF00u) | (((c & 0x0000FF00u) * weight) & 0x00FF0000u)) >> 8;
}
#endif

// Fills `count` (at most 8) pixels of a segment between two end points.
static void lens_segment(const Image* source, const LensPoint& p0, const LensPoint& p1, uint32_t tint, uint32_t* out,
                         int32_t count)
{
    const uint8_t* source_pixels = reinterpret_cast<const uint8_t*>(source->pixels);
    int32_t last_column = source->width - 1;
    uint32_t fetched[8];
    for (int32_t k = 0; k < 8; ++k) {
        int32_t u = segment_value(p0.column, p1.column, k);
        int32_t v = segment_value(p0.row, p1.row, k);
        if (static_cast<uint32_t>(v) >= LENS_DRAWN_ROWS) v = std::abs(v) % LENS_DRAWN_ROWS;
        u = u < 0 ? 0 : (u > last_column ? last_column : u);
        fetched[k] = reinterpret_cast<const uint32_t*>(source_pixels + v * source->pitch)[u];
    }
#if defined(__SSE2__)
    // Channels as 16-bit lanes, two pixels to a register; every product stays below 65536.
    const __m128i steps = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i t = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(p0.tint_weight)),
                              _mm_srai_epi16(_mm_mullo_epi16(steps, _mm_set1_epi16(static_cast<int16_t>(p1.tint_weight - p0.tint_weight))), 3));
    __m128i b = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(p0.shade)),
                              _mm_srai_epi16(_mm_mullo_epi16(steps, _mm_set1_epi16(static_cast<int16_t>(p1.shade - p0.shade))), 3));
    const __m128i one = _mm_set1_epi16(1);
    __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), t);
    __m128i lift = _mm_add_epi16(t, one);
    __m128i shade = _mm_add_epi16(b, one);
    const __m128i zero = _mm_setzero_si128();
    const __m128i tint_pair = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int32_t>(tint)), zero);
    uint32_t result[8];
    for (int32_t half = 0; half < 2; ++half) {
        __m128i keep_half = half ? _mm_unpackhi_epi16(keep, keep) : _mm_unpacklo_epi16(keep, keep);
        __m128i lift_half = half ? _mm_unpackhi_epi16(lift, lift) : _mm_unpacklo_epi16(lift, lift);
        __m128i shade_half = half ? _mm_unpackhi_epi16(shade, shade) : _mm_unpacklo_epi16(shade, shade);
        // Built from registers: a wide load of the four narrow stores would stall their forwarding.
        const uint32_t* four = fetched + 4 * half;
        __m128i pixels = _mm_setr_epi32(static_cast<int32_t>(four[0]), static_cast<int32_t>(four[1]),
                                        static_cast<int32_t>(four[2]), static_cast<int32_t>(four[3]));
        __m128i pair[2];
        for (int32_t m = 0; m < 2; ++m) {
            __m128i channels = m ? _mm_unpackhi_epi8(pixels, zero) : _mm_unpacklo_epi8(pixels, zero);
            __m128i keep_pair = m ? _mm_unpackhi_epi32(keep_half, keep_half) : _mm_unpacklo_epi32(keep_half, keep_half);
            __m128i lift_pair = m ? _mm_unpackhi_epi32(lift_half, lift_half) : _mm_unpacklo_epi32(lift_half, lift_half);
            __m128i shade_pair = m ? _mm_unpackhi_epi32(shade_half, shade_half) : _mm_unpacklo_epi32(shade_half, shade_half);
            __m128i tinted = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(channels, keep_pair), 8),
                                           _mm_srli_epi16(_mm_mullo_epi16(tint_pair, lift_pair), 8));
            pair[m] = _mm_srli_epi16(_mm_mullo_epi16(tinted, shade_pair), 8);
        }
        __m128i packed = _mm_and_si128(_mm_packus_epi16(pair[0], pair[1]), _mm_set1_epi32(0x00FFFFFF));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(count == 8 ? out + 4 * half : result + 4 * half), packed);
    }
    if (count < 8) std::memcpy(out, result, static_cast<size_t>(count) * 4);
#else
    for (int32_t k = 0; k < count; ++k) {
        uint32_t t = static_cast<uint32_t>(segment_value(p0.tint_weight, p1.tint_weight, k));
        uint32_t b = static_cast<uint32_t>(segment_value(p0.shade, p1.shade, k));
        uint32_t tinted = scale_channels(fetched[k], 256 - t) + scale_channels(tint, t + 1);
        out[k] = scale_channels(tinted, b + 1);
    }
#endif
}

void refract_lens_column(int32_t centre_x, const float* widths, const Image* source, Image* destination,
                         uint32_t tint)
{
    int32_t width = source->width < destination->width ? source->width : destination->width;
    // The lens spans centre - R to centre + R - 1: R is limited so that span stays inside the row.
    int32_t limit = centre_x < width - centre_x ? centre_x : width - centre_x;
    if (limit < 0) limit = 0;
    for (int32_t y = 0; y < LENS_DRAWN_ROWS; ++y) {
        const uint32_t* source_row =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(source->pixels) + y * source->pitch);
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(destination->pixels) + y * destination->pitch);
        float w = std::fabs(widths[y]);
        int32_t radius = round_to_int(w);
        if (radius > limit) radius = limit;
        // The whole row is copied first (which also brings the source row in), then the lens drawn over it.
        std::memcpy(out, source_row, static_cast<size_t>(width) * 4);
        if (radius > 0) {
            double dw = static_cast<double>(std::fabs(widths[y + 1])) - static_cast<double>(w);
            int32_t h0 = -radius;
            LensPoint p0 = lens_point(centre_x, y, w, dw, h0, radius, 1);
            while (h0 < radius) {
                int32_t h1 = h0 + 8;
                LensPoint p1 = lens_point(centre_x, y, w, dw, h1, radius, 0);
                int32_t count = radius - h0 < 8 ? radius - h0 : 8;
                lens_segment(source, p0, p1, tint, out + centre_x + h0, count);
                h0 = h1;
                p0 = p1;
            }
        }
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
