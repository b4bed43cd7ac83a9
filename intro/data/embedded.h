// embedded.h -- the blocks built into the program: module, picture, ramp, texts, colours (the font's
// are in the generated data/font_data.h). Plain data: this folder includes and links nothing of the
// program's.
#pragma once

#include <cstdint>

// The XM module the show plays, and its length in bytes.
const uint8_t* embedded_module();
int32_t embedded_module_size();

// The 448 x 75 logo picture (values 0 to 63, row by row) and its 768-byte grey ramp.
const uint8_t* embedded_picture();
const uint8_t* embedded_ramp();

// The presentation lines (1 to 11) and the credit lines (1 to 4), in the font's characters.
inline constexpr int32_t MAX_SHOW_LINES = 11;
inline constexpr int32_t MAX_CREDIT_LINES = 4;
extern const int32_t show_line_count;
extern const int32_t credit_line_count;
extern const char* const show_line_texts[MAX_SHOW_LINES];
extern const char* const credit_line_texts[MAX_CREDIT_LINES];

// The colours of the kit as 0xRRGGBB: the presentation text, the credits text and the tints of the
// left (x = 100) and the right (x = 132) lens column.
struct KitColours {
    uint32_t presentation;
    uint32_t credits;
    uint32_t left_lens;
    uint32_t right_lens;
};
extern const KitColours kit_colours;
