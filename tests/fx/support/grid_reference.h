// grid_reference.h -- a plain, unoptimised light grid the tests hold the real one against.
#pragma once

#include <cstdint>

#include "fx/light_grid.h"

inline constexpr int32_t REFERENCE_GRID_COLUMNS = 51;
inline constexpr int32_t REFERENCE_GRID_ROWS = 39;

// Node values of one pass (grey: glow_pass 0, sampled from levels at offset; glow: 1, from 0).
void reference_grid_nodes(const LightBlob* blobs, const uint8_t* levels, float offset, int32_t glow_pass,
                          float* values);
// 400 x 304 pixels from 51 x 39 node values: written as grey, or added as glow.
void reference_render_grid(const float* values, uint32_t* pixels, int32_t glow_pass);
