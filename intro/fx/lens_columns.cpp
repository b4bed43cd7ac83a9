// lens_columns.cpp -- two columns of drifting metaballs that refract the picture like rounded lenses.
#include "fx/lens_columns.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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

// 16.16 interpolation from a to b in eighths: the value at step k, rounded down.
static int32_t interpolate(int32_t a, int32_t b, int32_t k)
{
    return static_cast<int32_t>((static_cast<int64_t>(a) * 65536 + static_cast<int64_t>(k) * (b - a) * 8192) >> 16);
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
                for (int32_t k = 0; k < count; ++k) {
                    int32_t column = interpolate(p0.column, p1.column, k);
                    int32_t row = std::abs(interpolate(p0.row, p1.row, k)) % LENS_DRAWN_ROWS;
                    uint32_t t = static_cast<uint32_t>(interpolate(p0.tint_weight, p1.tint_weight, k));
                    uint32_t shade = static_cast<uint32_t>(interpolate(p0.shade, p1.shade, k));
                    if (column < 0) column = 0;
                    if (column > source->width - 1) column = source->width - 1;
                    uint32_t p = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(source->pixels) +
                                                                   row * source->pitch)[column];
                    uint32_t tinted = scale_channels(p, 256 - t) + scale_channels(tint, t + 1);
                    pixel[k] = scale_channels(tinted, shade + 1);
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
