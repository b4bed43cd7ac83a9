// embedded.h -- the blocks built into the program: module, picture, ramp, font, texts. Plain data:
// this folder includes and links nothing of the program's.
#pragma once

#include <cstdint>

// The XM module the show plays, and its length in bytes.
const uint8_t* embedded_module();
int32_t embedded_module_size();

// The 448 x 75 logo picture (values 0 to 63, row by row) and its 768-byte grey ramp.
const uint8_t* embedded_picture();
const uint8_t* embedded_ramp();

inline constexpr int32_t FONT_DATA_SIZE = 446;
// The stored vector font: 29 glyph records from 'a' to '}'.
extern const uint8_t font_data[FONT_DATA_SIZE];

// The eleven presentation lines and the four credit lines, in the font's characters.
inline constexpr int32_t SHOW_LINE_COUNT = 11;
inline constexpr int32_t CREDIT_LINE_COUNT = 4;
extern const char* const show_line_texts[SHOW_LINE_COUNT];
extern const char* const credit_line_texts[CREDIT_LINE_COUNT];
