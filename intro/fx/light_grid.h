// light_grid.h -- the lit height-map background: a 51 x 39 grid of light values over the logo.
#pragma once

#include <cstdint>

#include "fx/image.h"

int32_t init_light_grid();
void update_light_blobs(uint32_t show_state, int32_t entry_state, float elapsed_ms);
Image* draw_light_grid(Image* image);
Image* add_light_glow(Image* image);
