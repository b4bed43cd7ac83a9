// text.h -- the presentation text sequence and the credits page.
#pragma once

#include <cstdint>

#include "fx/image.h"

// Decodes the vector font and builds the presentation lines; 1 on success, 0 when an allocation fails.
int32_t init_text();
void update_show_text(uint32_t show_state, int32_t entry_state, float elapsed_ms);
Image* draw_show_text(Image* image);
void update_credits(uint32_t show_state, int32_t entry_state, float elapsed_ms);
Image* draw_credits(Image* image);
