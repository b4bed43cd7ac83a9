// lens_columns.cpp -- two columns of drifting metaballs that refract the picture like rounded lenses.
#include "fx/lens_columns.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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
    lens_columns[0].tint = 0xff000000u | kit_colours().left_lens;
    lens_columns[1].centre_x = 132;
    lens_columns[1].tint = 0xff000000u | kit_colours().right_lens;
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

// The field test needs only the side of 16 on which the sum of the 32 terms falls. An estimate of
// the sum from reciprocal square roots (at most 1.5 x 2^-12 off, as the processor manuals give the
// instruction) and one Newton step is
// within 5e-7 of each term before its own rounding; with the roundings of both sums of positive
// terms the estimate lies within 3.5e-6 of the exact sum. Where it is further than ESTIMATE_MARGIN
// (over eight times that) from 16 it decides alone; only the probes closer than that, most of them
// in the last few steps of a bisection, are summed exactly, in table order as lens_half_width does.
static constexpr float ESTIMATE_MARGIN = 3e-5f;

// Every strength positive or 0 and finite: the field then falls as a probe moves outwards (each of
// its float operations is monotonic), which the estimate's bound and the search below need.
static bool monotonic_field(const float* strengths)
{
    bool all = true;
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) all = all && strengths[j] >= 0.0f && strengths[j] < 1e30f;
    return all;
}

// Whether the estimate may decide. WebAssembly has no reciprocal square root; there the estimate
// would cost more than the sum.
static bool estimable(const float* strengths)
{
#if defined(__EMSCRIPTEN__)
    (void)strengths;
    return false;
#else
    return monotonic_field(strengths);
#endif
}

#if defined(FX_AVX2_LOOPS)
// strength / sqrt(b^2 + d^2) estimated, from half the strength.
FX_AVX2 static inline __m256 estimated_term(__m256 b_squared, __m256 squared_distance, __m256 half_strength)
{
    const __m256 x = _mm256_max_ps(_mm256_add_ps(b_squared, squared_distance), _mm256_set1_ps(0.01f * 0.01f));
    const __m256 y = _mm256_rsqrt_ps(x);
    const __m256 newton = _mm256_sub_ps(_mm256_set1_ps(3.0f), _mm256_mul_ps(_mm256_mul_ps(x, y), y));
    return _mm256_mul_ps(_mm256_mul_ps(half_strength, y), newton);
}

// Eight rows at a time, as the four-lane loop below.
FX_AVX2 static void compute_widths_avx2(const int32_t* ball_rows, const float* strengths, float* row_width)
{
    __m256 strength[LENS_BALL_COUNT];
    __m256 half_strength[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
        strength[j] = _mm256_set1_ps(strengths[j]);
        half_strength[j] = _mm256_set1_ps(0.5f * strengths[j]);
    }
    const bool estimate_first = estimable(strengths);
    const __m256 least_distance = _mm256_set1_ps(0.01f);
    const __m256 mean = _mm256_set1_ps(1.0f / LENS_BALL_COUNT);
    const __m256 threshold = _mm256_set1_ps(0.5f);
    const __m256 surely_outside = _mm256_set1_ps(0.5f * LENS_BALL_COUNT * (1.0f - ESTIMATE_MARGIN));
    const __m256 surely_inside = _mm256_set1_ps(0.5f * LENS_BALL_COUNT * (1.0f + ESTIMATE_MARGIN));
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
            a = a / 2;
            if (estimate_first) {
                __m256 even = _mm256_setzero_ps();
                __m256 odd = _mm256_setzero_ps();
                for (int32_t j = 0; j < LENS_BALL_COUNT; j += 2) {
                    even = _mm256_add_ps(even, estimated_term(b_squared, squared_distance[j], half_strength[j]));
                    odd = _mm256_add_ps(odd, estimated_term(b_squared, squared_distance[j + 1], half_strength[j + 1]));
                }
                __m256 estimate = _mm256_add_ps(even, odd);
                __m256 outside = _mm256_cmp_ps(estimate, surely_outside, _CMP_LT_OQ);
                __m256 decided = _mm256_or_ps(outside, _mm256_cmp_ps(estimate, surely_inside, _CMP_GT_OQ));
                if (_mm256_movemask_ps(decided) == 0xFF) {
                    result = _mm256_blendv_ps(result, b, outside);
                    continue;
                }
            }
            __m256 sum = _mm256_setzero_ps();
            for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
                __m256 dist = _mm256_sqrt_ps(_mm256_add_ps(b_squared, squared_distance[j]));
                sum = _mm256_add_ps(sum, _mm256_div_ps(strength[j], _mm256_max_ps(dist, least_distance)));
            }
            __m256 outside = _mm256_cmp_ps(_mm256_mul_ps(mean, sum), threshold, _CMP_LT_OQ);
            result = _mm256_blendv_ps(result, b, outside);
        }
        float widths[8];
        _mm256_storeu_ps(widths, result);
        for (int32_t lane = 0; lane < 8 && r + lane < LENS_WIDTH_ROWS; ++lane) row_width[r + lane] = widths[lane];
    }
}
#endif

#if defined(__SSE2__)
// strength / sqrt(b^2 + d^2) estimated, from half the strength, as the eight-lane one.
static inline __m128 estimated_term(__m128 b_squared, __m128 squared_distance, __m128 half_strength)
{
    const __m128 x = _mm_max_ps(_mm_add_ps(b_squared, squared_distance), _mm_set1_ps(0.01f * 0.01f));
    const __m128 y = _mm_rsqrt_ps(x);
    const __m128 newton = _mm_sub_ps(_mm_set1_ps(3.0f), _mm_mul_ps(_mm_mul_ps(x, y), y));
    return _mm_mul_ps(_mm_mul_ps(half_strength, y), newton);
}

// The field's sum of the balls at four rows, at the half-widths whose squares are b_squared: the
// float operations of lens_half_width in its order, one row per lane.
static inline __m128 lens_sum(__m128 b_squared, const __m128* strength, const __m128* squared_distance)
{
    __m128 sum = _mm_setzero_ps();
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
        __m128 dist = _mm_sqrt_ps(_mm_add_ps(b_squared, squared_distance[j]));
        sum = _mm_add_ps(sum, _mm_div_ps(strength[j], _mm_max_ps(dist, _mm_set1_ps(0.01f))));
    }
    return sum;
}

// Whether the field with these sums is below the threshold (the outline lies further in).
static inline __m128 field_outside(__m128 sum)
{
    return _mm_cmplt_ps(_mm_mul_ps(_mm_set1_ps(1.0f / LENS_BALL_COUNT), sum), _mm_set1_ps(0.5f));
}

static inline __m128 lens_outside(__m128 b_squared, const __m128* strength, const __m128* squared_distance)
{
    return field_outside(lens_sum(b_squared, strength, squared_distance));
}

// The squared distances of four rows from each ball.
static void lens_squared_distances(const int32_t* rows, const int32_t* ball_rows, __m128* squared_distance)
{
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
        int32_t d[4];
        for (int32_t lane = 0; lane < 4; ++lane) d[lane] = std::abs(rows[lane] - ball_rows[j]);
        squared_distance[j] = _mm_setr_ps(static_cast<float>(d[0] * d[0]), static_cast<float>(d[1] * d[1]),
                                          static_cast<float>(d[2] * d[2]), static_cast<float>(d[3] * d[3]));
    }
}

// Every probe of the bisection is a step of a grid: 255 - k x 255 / 65536 for a k of 0 to 65535,
// exact in floats, the probes' own values. As the field falls outwards, the bisection's result is
// the grid's innermost step outside the field, with k = 0 (255) taken as outside untested.
static constexpr int32_t GRID_STEPS = 1 << LENS_BISECTION_STEPS;
static inline __m128 grid_width(__m128i k)
{
    return _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(GRID_STEPS), k)), _mm_set1_ps(255.0f)),
                      _mm_set1_ps(1.0f / GRID_STEPS));
}

// Outside the field at grid steps k (k = 0 always, k = GRID_STEPS never); the field's sums there
// into sum.
static inline __m128 grid_outside(__m128i k, const __m128* strength, const __m128* squared_distance, __m128& sum)
{
    const __m128 b = grid_width(k);
    sum = lens_sum(_mm_mul_ps(b, b), strength, squared_distance);
    const __m128 first = _mm_castsi128_ps(_mm_cmpeq_epi32(k, _mm_setzero_si128()));
    const __m128 last = _mm_castsi128_ps(_mm_cmpeq_epi32(k, _mm_set1_epi32(GRID_STEPS)));
    return _mm_andnot_ps(last, _mm_or_ps(first, field_outside(sum)));
}

// k held to 0 to GRID_STEPS.
static inline __m128i grid_step_within(__m128i k)
{
    k = _mm_and_si128(k, _mm_cmpgt_epi32(k, _mm_setzero_si128()));
    const __m128i past = _mm_cmpgt_epi32(k, _mm_set1_epi32(GRID_STEPS));
    return _mm_or_si128(_mm_and_si128(past, _mm_set1_epi32(GRID_STEPS)), _mm_andnot_si128(past, k));
}

// Grid steps each side of a row's guess that the search brackets first, and how much further the
// bracket reaches where the step lies beyond it.
static constexpr int32_t SEARCH_REACH = 16;
static constexpr int32_t SEARCH_WIDENING = 16;
// Probes of a bracket placed where the field's sums cross the threshold, before it is halved.
static constexpr int32_t SPLIT_PROBES = 4;

// Lane by lane: where chosen is set, a, else b.
static inline __m128i select_steps(__m128i chosen, __m128i a, __m128i b)
{
    return _mm_or_si128(_mm_and_si128(chosen, a), _mm_andnot_si128(chosen, b));
}

// Lane by lane: where chosen is set, a, else b, for the fields' sums.
static inline __m128 select_sums(__m128i chosen, __m128 a, __m128 b)
{
    const __m128 mask = _mm_castsi128_ps(chosen);
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// The step to probe inside each bracket from low (outside, sum low_sum) to high (inside, sum
// high_sum), at least one step in from each end: where the sums cross the threshold on the line
// between them, the field being close to straight across a few grid steps; the middle where either
// sum is unknown (NaN).
static inline __m128i split_step(__m128i low, __m128i high, __m128 low_sum, __m128 high_sum)
{
    const __m128i width = _mm_sub_epi32(high, low);
    const __m128 threshold = _mm_set1_ps(0.5f * LENS_BALL_COUNT);
    const __m128 share = _mm_div_ps(_mm_sub_ps(threshold, low_sum), _mm_sub_ps(high_sum, low_sum));
    __m128i offset = nearest_epi32(_mm_sub_ps(_mm_mul_ps(share, _mm_cvtepi32_ps(width)), _mm_set1_ps(0.5f)));
    const __m128i most = _mm_sub_epi32(width, _mm_set1_epi32(1));
    offset = select_steps(_mm_cmpgt_epi32(offset, most), most, offset);
    offset = select_steps(_mm_cmplt_epi32(offset, _mm_set1_epi32(1)), _mm_set1_epi32(1), offset);
    const __m128i known = _mm_castps_si128(_mm_cmpord_ps(share, share));
    return select_steps(known, _mm_add_epi32(low, offset), _mm_srli_epi32(_mm_add_epi32(low, high), 1));
}

// The same half-widths by another route, for a field that falls outwards: each lane walks down
// its own quarter of the rows and guesses each row's grid step from the two rows above it. Two
// probes check that the step lies within SEARCH_REACH of the guess; where it lies beyond, one more
// probe SEARCH_WIDENING times as far on that side brackets it (or it lies between that probe and
// the grid's end). The bracket then narrows at the step where the field's sums at its ends cross
// the threshold on a straight line, which is the step or its neighbour where the guesses hold: four
// probes for four rows, against the bisection's sixteen. Only the probes' sides decide the result.
static void search_row_widths(const int32_t* ball_rows, const float* strengths, float* row_width)
{
    constexpr int32_t QUARTER = (LENS_WIDTH_ROWS + 3) / 4;
    __m128 strength[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) strength[j] = _mm_set1_ps(strengths[j]);
    const __m128 unknown = _mm_set1_ps(std::nanf(""));
    __m128i last = _mm_setzero_si128();
    __m128i before = _mm_setzero_si128();
    for (int32_t i = 0; i < QUARTER; ++i) {
        const int32_t rows[4] = {i, QUARTER + i, 2 * QUARTER + i, 3 * QUARTER + i};
        __m128 squared_distance[LENS_BALL_COUNT];
        lens_squared_distances(rows, ball_rows, squared_distance);
        // The step lies from low (outside the field) to below high (inside).
        __m128i low = _mm_setzero_si128();
        __m128i high = _mm_set1_epi32(GRID_STEPS);
        __m128 low_sum = unknown;
        __m128 high_sum = unknown;
        if (i > 0) {
            const __m128i guess = i == 1 ? last : _mm_sub_epi32(_mm_add_epi32(last, last), before);
            low = grid_step_within(_mm_sub_epi32(guess, _mm_set1_epi32(SEARCH_REACH)));
            high = grid_step_within(_mm_add_epi32(guess, _mm_set1_epi32(SEARCH_REACH)));
            const __m128i low_outside = _mm_castps_si128(grid_outside(low, strength, squared_distance, low_sum));
            const __m128i high_inside = _mm_andnot_si128(
                _mm_castps_si128(grid_outside(high, strength, squared_distance, high_sum)), _mm_set1_epi32(-1));
            const __m128i held = _mm_and_si128(low_outside, high_inside);
            if (_mm_movemask_epi8(held) != 0xFFFF) {
                // Below low (low is inside) or from high on (high is outside).
                const __m128i wider = _mm_set1_epi32(SEARCH_REACH * SEARCH_WIDENING);
                const __m128i probe = select_steps(low_outside, grid_step_within(_mm_add_epi32(high, wider)),
                                                   grid_step_within(_mm_sub_epi32(low, wider)));
                __m128 probe_sum;
                const __m128i probe_outside = _mm_castps_si128(grid_outside(probe, strength, squared_distance, probe_sum));
                // Below low: from the probe to low where the probe is outside, else from 0 to it.
                const __m128i below_low = select_steps(probe_outside, probe, _mm_setzero_si128());
                const __m128i below_high = select_steps(probe_outside, low, probe);
                const __m128 below_low_sum = select_sums(probe_outside, probe_sum, unknown);
                const __m128 below_high_sum = select_sums(probe_outside, low_sum, probe_sum);
                // From high on: from high to the probe where it is inside, else from it to the end.
                const __m128i above_low = select_steps(probe_outside, probe, high);
                const __m128i above_high = select_steps(probe_outside, _mm_set1_epi32(GRID_STEPS), probe);
                const __m128 above_low_sum = select_sums(probe_outside, probe_sum, high_sum);
                const __m128 above_high_sum = select_sums(probe_outside, unknown, probe_sum);
                low = select_steps(held, low, select_steps(low_outside, above_low, below_low));
                high = select_steps(held, high, select_steps(low_outside, above_high, below_high));
                low_sum = select_sums(held, low_sum, select_sums(low_outside, above_low_sum, below_low_sum));
                high_sum = select_sums(held, high_sum, select_sums(low_outside, above_high_sum, below_high_sum));
            }
        }
        // All lanes together until each bracket is one step wide; a lane whose bracket is already
        // so probes its low end again, which changes nothing. Past SPLIT_PROBES probes the brackets
        // are halved, so that a field far from straight takes few more probes than the bisection.
        for (int32_t probe = 0;; ++probe) {
            const __m128i wide = _mm_cmpgt_epi32(_mm_sub_epi32(high, low), _mm_set1_epi32(1));
            if (_mm_movemask_epi8(wide) == 0) break;
            const __m128i half = _mm_srli_epi32(_mm_add_epi32(low, high), 1);
            const __m128i middle =
                probe < SPLIT_PROBES ? select_steps(wide, split_step(low, high, low_sum, high_sum), half) : half;
            __m128 sum;
            const __m128i outside = _mm_castps_si128(grid_outside(middle, strength, squared_distance, sum));
            low = select_steps(outside, middle, low);
            high = select_steps(outside, high, middle);
            low_sum = select_sums(outside, sum, low_sum);
            high_sum = select_sums(outside, high_sum, sum);
        }
        float widths[4];
        _mm_storeu_ps(widths, grid_width(low));
        for (int32_t lane = 0; lane < 4 && rows[lane] < LENS_WIDTH_ROWS; ++lane) row_width[rows[lane]] = widths[lane];
        before = last;
        last = low;
    }
}

void search_lens_row_widths(const float* particle_y, const float* strengths, float* row_width)
{
    int32_t ball_rows[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) ball_rows[j] = nearest_int(particle_y[j]);
    if (monotonic_field(strengths)) search_row_widths(ball_rows, strengths, row_width);
    else compute_lens_row_widths(particle_y, strengths, row_width);
}

// Four rows at a time, one per lane: each lane runs its own bisection with the same float
// operations in the same order as lens_half_width, so the lanes give exactly its results.
void compute_lens_row_widths(const float* particle_y, const float* strengths, float* row_width)
{
    int32_t ball_rows[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) ball_rows[j] = nearest_int(particle_y[j]);
#if defined(FX_AVX2_LOOPS)
    if (fx_avx2_in_use()) return compute_widths_avx2(ball_rows, strengths, row_width);
#endif
#if defined(__EMSCRIPTEN__)
    // Where there is no estimate, the search probes fewer times than the bisection.
    if (monotonic_field(strengths)) return search_row_widths(ball_rows, strengths, row_width);
#endif
    __m128 strength[LENS_BALL_COUNT];
    __m128 half_strength[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
        strength[j] = _mm_set1_ps(strengths[j]);
        half_strength[j] = _mm_set1_ps(0.5f * strengths[j]);
    }
    const bool estimate_first = estimable(strengths);
    const __m128 surely_outside = _mm_set1_ps(0.5f * LENS_BALL_COUNT * (1.0f - ESTIMATE_MARGIN));
    const __m128 surely_inside = _mm_set1_ps(0.5f * LENS_BALL_COUNT * (1.0f + ESTIMATE_MARGIN));
    for (int32_t r = 0; r < LENS_WIDTH_ROWS; r += 4) {
        __m128 squared_distance[LENS_BALL_COUNT];
        const int32_t rows[4] = {r, r + 1, r + 2, r + 3};
        lens_squared_distances(rows, ball_rows, squared_distance);
        __m128 result = _mm_set1_ps(255.0f);
        float a = -127.5f;
        for (int32_t step = 0; step < LENS_BISECTION_STEPS; ++step) {
            __m128 b = _mm_add_ps(result, _mm_set1_ps(a));
            __m128 b_squared = _mm_mul_ps(b, b);
            a = a / 2;
            if (estimate_first) {
                __m128 even = _mm_setzero_ps();
                __m128 odd = _mm_setzero_ps();
                for (int32_t j = 0; j < LENS_BALL_COUNT; j += 2) {
                    even = _mm_add_ps(even, estimated_term(b_squared, squared_distance[j], half_strength[j]));
                    odd = _mm_add_ps(odd, estimated_term(b_squared, squared_distance[j + 1], half_strength[j + 1]));
                }
                __m128 estimate = _mm_add_ps(even, odd);
                __m128 outside = _mm_cmplt_ps(estimate, surely_outside);
                __m128 decided = _mm_or_ps(outside, _mm_cmpgt_ps(estimate, surely_inside));
                if (_mm_movemask_ps(decided) == 0xF) {
                    result = _mm_or_ps(_mm_and_ps(outside, b), _mm_andnot_ps(outside, result));
                    continue;
                }
            }
            __m128 outside = lens_outside(b_squared, strength, squared_distance);
            result = _mm_or_ps(_mm_and_ps(outside, b), _mm_andnot_ps(outside, result));
        }
        float widths[4];
        _mm_storeu_ps(widths, result);
        for (int32_t lane = 0; lane < 4 && r + lane < LENS_WIDTH_ROWS; ++lane) row_width[r + lane] = widths[lane];
    }
}
#else
void search_lens_row_widths(const float* particle_y, const float* strengths, float* row_width)
{
    compute_lens_row_widths(particle_y, strengths, row_width);
}

void compute_lens_row_widths(const float* particle_y, const float* strengths, float* row_width)
{
    int32_t ball_rows[LENS_BALL_COUNT];
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) ball_rows[j] = nearest_int(particle_y[j]);
    int32_t distances[LENS_BALL_COUNT];
    for (int32_t r = 0; r < LENS_WIDTH_ROWS; ++r) {
        for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) distances[j] = std::abs(r - ball_rows[j]);
        row_width[r] = lens_half_width(LENS_BISECTION_STEPS, distances, strengths, LENS_BALL_COUNT);
    }
}
#endif

// The end points of up to LENS_CHUNK segments of a row, at h = h_first, h_first + 8, ...: the four
// values each segment interpolates between. A row of more segments is drawn chunk by chunk.
static constexpr int32_t LENS_CHUNK = 64;
static constexpr int32_t MAX_LENS_POINTS = LENS_CHUNK + 2;
struct LensPoints {
    int32_t column[MAX_LENS_POINTS];
    int32_t row[MAX_LENS_POINTS];
    int32_t tint_weight[MAX_LENS_POINTS];
    int32_t shade[MAX_LENS_POINTS];
};

static int32_t at_most_255(int32_t value)
{
    return value < 255 ? value : 255;
}

// The end point at offset h from the centre; the left rim (first) has no tint lift and a dark shade.
static void lens_point(LensPoints& points, int32_t i, int32_t centre_x, int32_t y, double w, double dw, int32_t h,
                       int32_t radius, int32_t first)
{
    double hf = h < radius ? h : radius;
    double q = std::fabs(w * w - hf * hf);
    double s = std::sqrt(q);
    points.column[i] = centre_x + h + nearest_int(s * hf / w);
    points.row[i] = y + nearest_int(0.5 * s * dw);
    points.tint_weight[i] = at_most_255(nearest_int(std::sqrt(q + hf * hf)) + (first ? 0 : 32));
    points.shade[i] = at_most_255((first ? 64 : 128) + nearest_int(2 * s));
}

// Points 0 to count - 1 (at most LENS_CHUNK + 1), at h_first + 8 i. Each is independent of the
// others, so the square roots and divisions of neighbouring points overlap; with SSE2 two points go
// through the same double operations at once.
static void lens_points(LensPoints& points, int32_t h_first, int32_t count, int32_t centre_x, int32_t y, double w,
                        double dw, int32_t radius)
{
#if defined(__SSE2__)
    const __m128d width = _mm_set1_pd(w);
    const __m128d width_squared = _mm_mul_pd(width, width);
    const __m128d slope = _mm_set1_pd(dw);
    const __m128d limit = _mm_set1_pd(radius);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128i most = _mm_set1_epi32(255);
    for (int32_t i = 0; i < count; i += 2) {
        const int32_t h = h_first + 8 * i;
        const __m128d offsets = _mm_setr_pd(h, h + 8);
        const __m128d hf = _mm_min_pd(offsets, limit);
        const __m128d hf_squared = _mm_mul_pd(hf, hf);
        const __m128d q = _mm_andnot_pd(sign, _mm_sub_pd(width_squared, hf_squared));
        const __m128d depth = _mm_sqrt_pd(q);
        const __m128i shift = nearest_pd_epi32(_mm_div_pd(_mm_mul_pd(depth, hf), width));
        const __m128i lift = nearest_pd_epi32(_mm_mul_pd(_mm_mul_pd(_mm_set1_pd(0.5), depth), slope));
        const __m128i tint = nearest_pd_epi32(_mm_sqrt_pd(_mm_add_pd(q, hf_squared)));
        const __m128i shade = nearest_pd_epi32(_mm_mul_pd(_mm_set1_pd(2.0), depth));
        const __m128i column = _mm_add_epi32(_mm_set1_epi32(centre_x), _mm_add_epi32(_mm_setr_epi32(h, h + 8, 0, 0), shift));
        const __m128i row = _mm_add_epi32(_mm_set1_epi32(y), lift);
        __m128i t = _mm_add_epi32(tint, _mm_set1_epi32(32));
        __m128i b = _mm_add_epi32(shade, _mm_set1_epi32(128));
        // At most 255: both are positive, so a compare and a blend make the minimum.
        __m128i t_over = _mm_cmpgt_epi32(t, most);
        __m128i b_over = _mm_cmpgt_epi32(b, most);
        t = _mm_or_si128(_mm_and_si128(t_over, most), _mm_andnot_si128(t_over, t));
        b = _mm_or_si128(_mm_and_si128(b_over, most), _mm_andnot_si128(b_over, b));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(points.column + i), column);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(points.row + i), row);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(points.tint_weight + i), t);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(points.shade + i), b);
    }
    // The left rim anew, with its own tint and shade.
    if (h_first == -radius) lens_point(points, 0, centre_x, y, w, dw, -radius, radius, 1);
#else
    for (int32_t i = 0; i < count; ++i) {
        const int32_t h = h_first + 8 * i;
        lens_point(points, i, centre_x, y, w, dw, h, radius, h == -radius);
    }
#endif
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

// The source pixel for pixel k of segment i: row folded into 0 to 299, column kept in the row.
static uint32_t lens_source(const Image* source, const LensPoints& points, int32_t i, int32_t k)
{
    int32_t u = segment_value(points.column[i], points.column[i + 1], k);
    int32_t v = segment_value(points.row[i], points.row[i + 1], k);
    if (static_cast<uint32_t>(v) >= LENS_DRAWN_ROWS) v = std::abs(v) % LENS_DRAWN_ROWS;
    int32_t last_column = source->width - 1;
    u = u < 0 ? 0 : (u > last_column ? last_column : u);
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(source->pixels) + v * source->pitch)[u];
}

// The eight source pixels of segment i, pixel by pixel.
static void lens_fetch_pixels(const Image* source, const LensPoints& points, int32_t i, uint32_t* fetched)
{
    // One fetch in a loop: eight copies would make the page's wasm a kilobyte larger for no speed.
    FX_ROLLED
    for (int32_t k = 0; k < 8; ++k) fetched[k] = lens_source(source, points, i, k);
}

#if defined(__wasm_simd128__)
// The same pixels into two registers, the rows and columns worked out four lanes at a time and
// each pixel loaded into its lane; false where a row folds, which is left to the pixel by pixel
// fetch.
static FX_INLINE bool lens_fetch_lanes(const Image* source, const LensPoints& points, int32_t i, __m128i* four)
{
    const v128_t zero = wasm_i32x4_splat(0);
    const v128_t last_row = wasm_i32x4_splat(LENS_DRAWN_ROWS - 1);
    const v128_t last_column = wasm_i32x4_splat(source->width - 1);
    const v128_t column = wasm_i32x4_splat(points.column[i]);
    const v128_t column_step = wasm_i32x4_splat(points.column[i + 1] - points.column[i]);
    const v128_t row = wasm_i32x4_splat(points.row[i]);
    const v128_t row_step = wasm_i32x4_splat(points.row[i + 1] - points.row[i]);
    v128_t offsets[2];
    v128_t folded = zero;
    for (int32_t half = 0; half < 2; ++half) {
        const v128_t k = wasm_i32x4_make(4 * half, 4 * half + 1, 4 * half + 2, 4 * half + 3);
        const v128_t u = wasm_i32x4_add(column, wasm_i32x4_shr(wasm_i32x4_mul(k, column_step), 3));
        const v128_t v = wasm_i32x4_add(row, wasm_i32x4_shr(wasm_i32x4_mul(k, row_step), 3));
        folded = wasm_v128_or(folded, wasm_v128_or(wasm_i32x4_lt(v, zero), wasm_i32x4_gt(v, last_row)));
        offsets[half] = wasm_i32x4_add(wasm_i32x4_mul(v, wasm_i32x4_splat(source->pitch)),
                                       wasm_i32x4_shl(wasm_i32x4_min(wasm_i32x4_max(u, zero), last_column), 2));
    }
    if (wasm_v128_any_true(folded)) return false;
    const uint8_t* pixels = reinterpret_cast<const uint8_t*>(source->pixels);
    for (int32_t half = 0; half < 2; ++half) {
        v128_t p = wasm_v128_load32_zero(pixels + wasm_i32x4_extract_lane(offsets[half], 0));
        p = wasm_v128_load32_lane(pixels + wasm_i32x4_extract_lane(offsets[half], 1), p, 1);
        p = wasm_v128_load32_lane(pixels + wasm_i32x4_extract_lane(offsets[half], 2), p, 2);
        p = wasm_v128_load32_lane(pixels + wasm_i32x4_extract_lane(offsets[half], 3), p, 3);
        four[half] = reinterpret_cast<__m128i>(p);
    }
    return true;
}
#endif

#if defined(__SSE2__)
// The eight source pixels of segment i, four to a register.
static FX_INLINE void lens_fetch(const Image* source, const LensPoints& points, int32_t i, __m128i* four)
{
#if defined(__wasm_simd128__)
    if (lens_fetch_lanes(source, points, i, four)) return;
#endif
    uint32_t fetched[8];
    lens_fetch_pixels(source, points, i, fetched);
    // Built from registers: a wide load of the four narrow stores would stall their forwarding.
    for (int32_t half = 0; half < 2; ++half) {
        const uint32_t* pixels = fetched + 4 * half;
        four[half] = _mm_setr_epi32(static_cast<int32_t>(pixels[0]), static_cast<int32_t>(pixels[1]),
                                    static_cast<int32_t>(pixels[2]), static_cast<int32_t>(pixels[3]));
    }
}
#endif

// Fills `count` (at most 8) pixels of segment i, between end points i and i + 1.
static FX_INLINE void lens_segment(const Image* source, const LensPoints& points, int32_t i, uint32_t tint, uint32_t* out,
                         int32_t count)
{
    const int32_t t0 = points.tint_weight[i];
    const int32_t t1 = points.tint_weight[i + 1];
    const int32_t b0 = points.shade[i];
    const int32_t b1 = points.shade[i + 1];
#if defined(__SSE2__)
    // Channels as 16-bit lanes, two pixels to a register; every product stays below 65536.
    const __m128i steps = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    __m128i t = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(t0)),
                              _mm_srai_epi16(_mm_mullo_epi16(steps, _mm_set1_epi16(static_cast<int16_t>(t1 - t0))), 3));
    __m128i b = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(b0)),
                              _mm_srai_epi16(_mm_mullo_epi16(steps, _mm_set1_epi16(static_cast<int16_t>(b1 - b0))), 3));
    const __m128i one = _mm_set1_epi16(1);
    __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), t);
    __m128i lift = _mm_add_epi16(t, one);
    __m128i shade = _mm_add_epi16(b, one);
    const __m128i zero = _mm_setzero_si128();
    const __m128i tint_pair = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int32_t>(tint)), zero);
    __m128i fetched[2];
    lens_fetch(source, points, i, fetched);
    uint32_t result[8];
    for (int32_t half = 0; half < 2; ++half) {
        __m128i keep_half = half ? _mm_unpackhi_epi16(keep, keep) : _mm_unpacklo_epi16(keep, keep);
        __m128i lift_half = half ? _mm_unpackhi_epi16(lift, lift) : _mm_unpacklo_epi16(lift, lift);
        __m128i shade_half = half ? _mm_unpackhi_epi16(shade, shade) : _mm_unpacklo_epi16(shade, shade);
        const __m128i pixels = fetched[half];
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
    uint32_t fetched[8];
    lens_fetch_pixels(source, points, i, fetched);
    for (int32_t k = 0; k < count; ++k) {
        uint32_t t = static_cast<uint32_t>(segment_value(t0, t1, k));
        uint32_t b = static_cast<uint32_t>(segment_value(b0, b1, k));
        uint32_t tinted = scale_channels(fetched[k], 256 - t) + scale_channels(tint, t + 1);
        out[k] = scale_channels(tinted, b + 1);
    }
#endif
}

// Segments 0 to count - 1 of the points, the first starting at h_first (pixel out).
static void lens_segments(const Image* source, const LensPoints& points, int32_t count, int32_t h_first, int32_t radius,
                          uint32_t tint, uint32_t* out)
{
    for (int32_t i = 0, h0 = h_first; i < count; ++i, h0 += 8)
        lens_segment(source, points, i, tint, out + 8 * i, radius - h0 < 8 ? radius - h0 : 8);
}

#if defined(FX_AVX2_LOOPS)
// Values k = 0 to 7 of the segments from a to b: a + ((k (b - a)) >> 3).
FX_AVX2 static __m256i segment_values(const int32_t* ends, int32_t i)
{
    const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_add_epi32(_mm256_set1_epi32(ends[i]),
                            _mm256_srai_epi32(_mm256_mullo_epi32(steps, _mm256_set1_epi32(ends[i + 1] - ends[i])), 3));
}

// A whole segment in one register: the eight source pixels gathered, the eight weights spread over
// each pixel's channels as 16-bit lanes.
FX_AVX2 static void lens_segments_avx2(const Image* source, const LensPoints& points, int32_t count, int32_t h_first,
                                       int32_t radius, uint32_t tint, uint32_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i last_column = _mm256_set1_epi32(source->width - 1);
    const __m256i last_row = _mm256_set1_epi32(LENS_DRAWN_ROWS - 1);
    const __m256i pitch = _mm256_set1_epi32(source->pitch);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i full = _mm256_set1_epi16(256);
    // The 16-bit weight of pixels 0 and 1 (low) or 2 and 3 (high) of each half into their four channels.
    const __m256i low_pixels = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5,
                                                0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    const __m256i high_pixels = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13,
                                                 8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    const __m256i tint_channels = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int32_t>(tint)), zero);
    const char* source_pixels = reinterpret_cast<const char*>(source->pixels);
    for (int32_t i = 0, h0 = h_first; i < count; ++i, h0 += 8) {
        __m256i u = segment_values(points.column, i);
        __m256i v = segment_values(points.row, i);
        __m256i folded = _mm256_or_si256(_mm256_cmpgt_epi32(zero, v), _mm256_cmpgt_epi32(v, last_row));
        if (!_mm256_testz_si256(folded, folded)) {
            int32_t rows[8];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows), v);
            for (int32_t& row : rows) row = static_cast<uint32_t>(row) >= LENS_DRAWN_ROWS ? std::abs(row) % LENS_DRAWN_ROWS : row;
            v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows));
        }
        u = _mm256_min_epi32(_mm256_max_epi32(u, zero), last_column);
        __m256i offsets = _mm256_add_epi32(_mm256_mullo_epi32(v, pitch), _mm256_slli_epi32(u, 2));
        __m256i pixels = _mm256_i32gather_epi32(reinterpret_cast<const int*>(source_pixels), offsets, 1);
        __m256i t = segment_values(points.tint_weight, i);
        __m256i b = segment_values(points.shade, i);
        __m256i keep = _mm256_sub_epi16(full, t);
        __m256i lift = _mm256_add_epi16(t, one);
        __m256i shade = _mm256_add_epi16(b, one);
        __m256i halves[2];
        for (int32_t m = 0; m < 2; ++m) {
            const __m256i spread = m ? high_pixels : low_pixels;
            __m256i channels = m ? _mm256_unpackhi_epi8(pixels, zero) : _mm256_unpacklo_epi8(pixels, zero);
            __m256i tinted = _mm256_add_epi16(
                _mm256_srli_epi16(_mm256_mullo_epi16(channels, _mm256_shuffle_epi8(keep, spread)), 8),
                _mm256_srli_epi16(_mm256_mullo_epi16(tint_channels, _mm256_shuffle_epi8(lift, spread)), 8));
            halves[m] = _mm256_srli_epi16(_mm256_mullo_epi16(tinted, _mm256_shuffle_epi8(shade, spread)), 8);
        }
        __m256i packed = _mm256_and_si256(_mm256_packus_epi16(halves[0], halves[1]), _mm256_set1_epi32(0x00FFFFFF));
        if (radius - h0 >= 8) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * i), packed);
        } else {
            uint32_t result[8];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(result), packed);
            std::memcpy(out + 8 * i, result, static_cast<size_t>(radius - h0) * 4);
        }
    }
}
#endif

void refract_lens_column(int32_t centre_x, const float* widths, const Image* source, Image* destination,
                         uint32_t tint)
{
    int32_t width = source->width < destination->width ? source->width : destination->width;
    // The lens spans centre - R to centre + R - 1: R is limited so that span stays inside the row.
    int32_t limit = centre_x < width - centre_x ? centre_x : width - centre_x;
    if (limit < 0) limit = 0;
    void (*segments)(const Image*, const LensPoints&, int32_t, int32_t, int32_t, uint32_t, uint32_t*) = lens_segments;
#if defined(FX_AVX2_LOOPS)
    if (fx_avx2_in_use()) segments = lens_segments_avx2;
#endif
    LensPoints points;
    for (int32_t y = 0; y < LENS_DRAWN_ROWS; ++y) {
        const uint32_t* source_row =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(source->pixels) + y * source->pitch);
        uint32_t* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(destination->pixels) + y * destination->pitch);
        float w = std::fabs(widths[y]);
        int32_t radius = nearest_int(w);
        if (radius > limit) radius = limit;
        if (radius <= 0) {
            std::memcpy(out, source_row, static_cast<size_t>(width) * 4);
            continue;
        }
        // The pixels left and right of the lens are copied as they are.
        int32_t left = centre_x - radius;
        int32_t right = centre_x + radius;
        std::memcpy(out, source_row, static_cast<size_t>(left) * 4);
        std::memcpy(out + right, source_row + right, static_cast<size_t>(width - right) * 4);
        double dw = static_cast<double>(std::fabs(widths[y + 1])) - static_cast<double>(w);
        const int32_t total = (2 * radius + 7) / 8;
        for (int32_t first = 0; first < total; first += LENS_CHUNK) {
            const int32_t count = total - first < LENS_CHUNK ? total - first : LENS_CHUNK;
            const int32_t h_first = -radius + 8 * first;
            lens_points(points, h_first, count + 1, centre_x, y, w, dw, radius);
            segments(source, points, count, h_first, radius, tint, out + left + 8 * first);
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
