// text.h -- the presentation text sequence and the credits page.
#pragma once

#include <cstdint>

#include "fx/image.h"

// The size a presentation line shrinks to and stays at once it has come in.
inline constexpr float TEXT_FINAL_SCALE = 0.3f;

// The state both sequences share; they never run in the same frame.
struct TextState {
    float phase;  // wobble phase, radians
    float line_alpha;  // presented line's opacity 0..128; the credits page's 0..255
    float anchor_x;  // right end of the presentation lines, left end of the credit lines
    float anchor_y;  // y of the first line
    float line_scale;  // scale of the presented line, 4.0 down to 0.3
    int32_t line_index;  // presented line, 0 to the number of lines - 1
    float earlier_alpha;  // opacity of the lines already presented
    int32_t limit_hits;  // clamps counted for the presented line
    int32_t fading_out;  // 1 while every line fades out after the last one
    int32_t show_text_started;
    int32_t credits_started;
    float credits_elapsed;  // ms since the credits began
};

// The one text state, zero at start; visible so that tests can inspect and prepare it.
extern TextState text_state;

// The presentation lines built by init_text, and how many there are (1 to 11).
extern const char** show_lines;
extern int32_t show_line_total;

// The colours of the two sequences as 0xRRGGBB (their opacity goes into the top byte); init_text
// takes the kit's.
struct TextColours {
    uint32_t presentation;
    uint32_t credits;
};
extern TextColours text_colours;

// Decodes the vector font and builds the presentation lines and colours from the kit's; 1 on
// success, 0 when an allocation fails.
int32_t init_text();
void update_show_text(uint32_t show_state, int32_t entry_state, float elapsed_ms);
Image* draw_show_text(Image* image);
void update_credits(uint32_t show_state, int32_t entry_state, float elapsed_ms);
Image* draw_credits(Image* image);
