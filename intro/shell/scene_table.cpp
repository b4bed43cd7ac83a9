// scene_table.cpp -- the show's five scenes as a flat table of pointer-sized words.
#include "fx/lens_columns.h"
#include "fx/light_grid.h"
#include "fx/text.h"
#include "shell/fade.h"
#include "shell/timeline.h"

namespace {

template <typename Fn>
uintptr_t word(Fn fn)
{
    return reinterpret_cast<uintptr_t>(fn);
}

}  // namespace

const uintptr_t scene_table[SCENE_TABLE_WORDS] = {
    5,
    // 0, opening: fade in over the lit picture and the lens columns.
    0,
    4, word(update_fade_in), word(update_light_blobs), word(update_lens_column), word(update_lens_column),
    4, word(draw_light_grid), word(apply_lens_column), word(apply_lens_column), word(add_light_glow),
    word(present_faded),
    // 1, presentation: the text lines over the background, until Escape.
    1,
    4, word(update_light_blobs), word(update_lens_column), word(update_lens_column), word(update_show_text),
    5, word(draw_light_grid), word(apply_lens_column), word(apply_lens_column), word(add_light_glow),
    word(draw_show_text),
    0,
    // 2, fade-out: the same picture fading to black.
    2,
    6, word(reset_fade_on_entry), word(update_fade_out), word(update_light_blobs), word(update_lens_column),
    word(update_lens_column), word(update_show_text),
    5, word(draw_light_grid), word(apply_lens_column), word(apply_lens_column), word(add_light_glow),
    word(draw_show_text),
    word(present_faded),
    // 3, credits.
    3,
    1, word(update_credits),
    1, word(draw_credits),
    0,
    // 4, end: no updates, no effects.
    4,
    0,
    0,
    0,
};
