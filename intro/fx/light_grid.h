// light_grid.h -- the lit height-map background: a 51 x 39 grid of light values over the logo.
#pragma once

#include <cstdint>

#include "fx/image.h"

inline constexpr int32_t LOGO_WIDTH = 448;
inline constexpr int32_t LOGO_HEIGHT = 75;
inline constexpr int32_t LIGHT_BLOB_COUNT = 40;
// Both renderers write 400 x 304 pixels with a fixed stride of 400 pixels.
inline constexpr int32_t GRID_IMAGE_WIDTH = 400;
inline constexpr int32_t GRID_IMAGE_HEIGHT = 304;

// Light values at the cell corners: node (i, j), row i and column j, at values[i * columns + j].
struct LightGrid {
    float* values;
    int32_t columns;
    int32_t rows;
};

// One light blob in grid units; bright blobs (glows 1) light the glow pass, dim ones the grey pass.
struct LightBlob {
    float x;
    float y;
    float radius;
    float strength;
    int32_t glows;
};

int32_t init_light_grid();
void update_light_blobs(uint32_t show_state, int32_t entry_state, float elapsed_ms);
Image* draw_light_grid(Image* image);
Image* add_light_glow(Image* image);

// A grid of (width + 1) x (height + 1) zeroed nodes for width x height cells; none on failure.
LightGrid* light_grid_create(int32_t width, int32_t height);
// The logo's height at picture column x and row r (columns past 447 run on into the next row).
float sample_logo_height(float x, int32_t row);
// Paint the grid's interpolated levels as grey, or add them as glow, over 400 x 304 pixels.
void render_grid_grey(const LightGrid* grid, uint32_t* pixels);
void render_grid_glow(const LightGrid* grid, uint32_t* pixels);

// The effect's working state, for tests and tools: the grid, the 40 blobs, the 33,600 looked-up
// logo levels, the phase and the picture column of the visible window.
LightGrid* light_grid_state();
LightBlob* light_blob_table();
uint8_t* logo_level_table();
float* light_phase_state();
float* logo_offset_state();
