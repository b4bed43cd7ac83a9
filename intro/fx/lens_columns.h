// lens_columns.h -- two refracting metaball lens columns over the background.
#pragma once

#include <cstdint>

#include "fx/image.h"

inline constexpr int32_t LENS_BALL_COUNT = 32;
// Half-widths are kept for rows 0 to 300; rows 0 to 299 are drawn.
inline constexpr int32_t LENS_WIDTH_ROWS = 301;
inline constexpr int32_t LENS_DRAWN_ROWS = 300;
inline constexpr int32_t LENS_BISECTION_STEPS = 16;

// One column: a chain of balls drifting down and the outline they give.
struct LensColumn {
    float particle_y[LENS_BALL_COUNT];
    float particle_speed[LENS_BALL_COUNT];
    float particle_weight[LENS_BALL_COUNT];
    float particle_strength[LENS_BALL_COUNT];
    float* row_width;  // LENS_WIDTH_ROWS half-widths in pixels
    int32_t centre_x;
    uint32_t tint;  // 0xAARRGGBB, only red, green and blue are used; the kit's, set by init_lens_columns
};

int32_t init_lens_columns();
void update_lens_column(uint32_t show_state, int32_t entry_state, float elapsed_ms);
Image* apply_lens_column(Image* image);

// The outer edge of the balls' field along one row, bisected inwards from 255 in `steps` halvings.
float lens_half_width(int32_t steps, const int32_t* distances, const float* strengths, int32_t count);
// The half-widths of rows 0 to 300 for balls at rows particle_y with the given strengths.
void compute_lens_row_widths(const float* particle_y, const float* strengths, float* row_width);
// The same half-widths by the route the wasm build takes (a search from each row's neighbours,
// where the field falls outwards), for tests on any build.
void search_lens_row_widths(const float* particle_y, const float* strengths, float* row_width);
// Renders rows 0 to 299 of destination from source, refracted through the outline `widths`.
void refract_lens_column(int32_t centre_x, const float* widths, const Image* source, Image* destination,
                         uint32_t tint);

// The balls' random values, 0 to 32767, from a fixed start: every run shows the same layout.
int32_t lens_random();

// The working state, for tests and tools: column 0 is A (x = 100), 1 is B (x = 132).
LensColumn* lens_column(int32_t index);
int32_t* lens_update_turn_state();
int32_t* lens_apply_turn_state();
int32_t* lens_particles_ready_state();
Image** lens_spare_state();
uint32_t* lens_random_state();
