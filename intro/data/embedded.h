// embedded.h -- the blocks built into the program: the kit's parts (module, picture, texts, title),
// ramp, font. Plain data: this folder includes and links nothing of the program's.
#pragma once

#include <cstdint>

// The kit's parts the show runs with (data/show_kit.h says which kit).
// The XM module the show plays, and its length in bytes.
const uint8_t* embedded_module();
int32_t embedded_module_size();

// The 448 x 75 logo picture (values 0 to 63, row by row) and its 768-byte grey ramp.
const uint8_t* embedded_picture();
const uint8_t* embedded_ramp();

inline constexpr int32_t FONT_DATA_SIZE = 446;
// The stored vector font: 29 glyph records from 'a' to '}'.
extern const uint8_t font_data[FONT_DATA_SIZE];

// The show's places for presentation and credit lines, and the kit's lines in the font's characters
// (an empty text for a place the kit leaves empty).
inline constexpr int32_t SHOW_LINE_COUNT = 11;
inline constexpr int32_t CREDIT_LINE_COUNT = 4;
int32_t show_line_count();
const char* show_line_text(int32_t index);
int32_t credit_line_count();
const char* credit_line_text(int32_t index);
// The window's title.
const char* window_title();
