// lens_columns.h -- two refracting metaball lens columns over the background.
#pragma once

#include <cstdint>

#include "fx/image.h"

int32_t init_lens_columns();
void update_lens_column(uint32_t show_state, int32_t entry_state, float elapsed_ms);
Image* apply_lens_column(Image* image);
