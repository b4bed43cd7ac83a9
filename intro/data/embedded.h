// embedded.h -- the blocks built into the program: the kit's parts (module, picture, texts, colours,
// title), the ramp (the font's are in the generated data/font_data.h). Plain data: this folder
// includes and links nothing of the program's.
#pragma once

#include <cstdint>

// The kit's parts the show runs with (data/show_kit.h says which kit).
// The XM module the show plays, and its length in bytes.
const uint8_t* embedded_module();
int32_t embedded_module_size();

// The 448 x 75 logo picture (values 0 to 63, row by row) and its 768-byte grey ramp.
const uint8_t* embedded_picture();
const uint8_t* embedded_ramp();

// The presentation lines (1 to 11) and the credit lines (1 to 4), in the font's characters (an
// empty text past the kit's count).
inline constexpr int32_t MAX_SHOW_LINES = 11;
inline constexpr int32_t MAX_CREDIT_LINES = 4;
int32_t show_line_count();
const char* show_line_text(int32_t index);
int32_t credit_line_count();
const char* credit_line_text(int32_t index);

// The colours of the kit as 0xRRGGBB: the presentation text, the credits text and the tints of the
// left (x = 100) and the right (x = 132) lens column.
struct KitColours {
    uint32_t presentation;
    uint32_t credits;
    uint32_t left_lens;
    uint32_t right_lens;
};
const KitColours& kit_colours();

// The window's title.
const char* window_title();
