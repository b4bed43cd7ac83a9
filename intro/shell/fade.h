// fade.h -- the fade-in, the fade-out and the fading presenter.
#pragma once

#include <cstdint>

#include "shell/timeline.h"

// Brightness 0 (black) to 255 (unchanged); starts at 0.
extern float fade_level;
// The scene entry state reset_fade_on_entry saw last; starts at -1.0.
extern float last_entered_state;

void update_fade_in(uint32_t show_state, int32_t entry_state, float elapsed_ms);
void update_fade_out(uint32_t show_state, int32_t entry_state, float elapsed_ms);
void reset_fade_on_entry(uint32_t show_state, int32_t entry_state, float elapsed_ms);
int32_t present_faded(SurfaceView* view, Image* image);
