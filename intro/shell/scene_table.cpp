// scene_table.cpp -- the show's five scenes as a flat table of pointer-sized words.
#include "fx/lens_columns.h"
#include "fx/light_grid.h"
#include "fx/text.h"
#include "shell/fade.h"
#include "shell/timeline.h"

// A function's address as a word of the table. Written as the cast itself, not as a function
// returning it: the compiler then lays the table out as data with the addresses filled in when the
// program is linked, where a call made it build the table in code at start-up (some 300 bytes of
// the 32-bit program).
#define WORD(fn) reinterpret_cast<uintptr_t>(&(fn))

const uintptr_t scene_table[SCENE_TABLE_WORDS] = {
    5,
    // 0, opening: fade in over the lit picture and the lens columns.
    0,
    4, WORD(update_fade_in), WORD(update_light_blobs), WORD(update_lens_column), WORD(update_lens_column),
    4, WORD(draw_light_grid), WORD(apply_lens_column), WORD(apply_lens_column), WORD(add_light_glow),
    WORD(present_faded),
    // 1, presentation: the text lines over the background, until Escape.
    1,
    4, WORD(update_light_blobs), WORD(update_lens_column), WORD(update_lens_column), WORD(update_show_text),
    5, WORD(draw_light_grid), WORD(apply_lens_column), WORD(apply_lens_column), WORD(add_light_glow),
    WORD(draw_show_text),
    0,
    // 2, fade-out: the same picture fading to black.
    2,
    6, WORD(reset_fade_on_entry), WORD(update_fade_out), WORD(update_light_blobs), WORD(update_lens_column),
    WORD(update_lens_column), WORD(update_show_text),
    5, WORD(draw_light_grid), WORD(apply_lens_column), WORD(apply_lens_column), WORD(add_light_glow),
    WORD(draw_show_text),
    WORD(present_faded),
    // 3, credits.
    3,
    1, WORD(update_credits),
    1, WORD(draw_credits),
    0,
    // 4, end: no updates, no effects.
    4,
    0,
    0,
    0,
};

#undef WORD
