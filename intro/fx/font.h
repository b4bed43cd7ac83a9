// font.h -- the line-stroke vector font: the letters, digits and marks, drawn with draw_line.
#pragma once

#include <cstdint>

#include "data/font_data.h"
#include "fx/image.h"
#include "fx/line.h"

inline constexpr int32_t GLYPH_COUNT = FONT_GLYPH_COUNT;
// The show's own 29 glyphs, 'a' to '}', are the first records: glyph g draws code 97 + g.
inline constexpr int32_t SHOW_GLYPH_COUNT = 29;
inline constexpr int32_t FIRST_GLYPH_CODE = 97;

// One stroke in font units (x 0..16, y 0..96 growing downwards); attributes 0.
struct GlyphSegment {
    LineVertex start;
    LineVertex end;
};

struct Glyph {
    int32_t segment_count;
    int32_t advance;  // font units, spacing not included
    GlyphSegment* segments;  // in stored order
};

// GLYPH_COUNT glyphs in stored order; none until decode_font.
struct VectorFont {
    Glyph* glyphs;
    int16_t glyph_of_code[256];  // the glyph drawing each character code, -1 for none
};

extern VectorFont vector_font;

// Decodes font_data into vector_font; 1 on success, 0 when an allocation fails.
int32_t decode_font();

// The glyph that draws a character code, or -1 (a space or a character the font lacks).
int32_t font_glyph_index(unsigned char code);

// Draws glyph (0..GLYPH_COUNT - 1) with font point (0, 0) at (x, y), every stroke in one colour.
void draw_glyph(const Image* image, float scale, float x, float y, int32_t glyph, uint32_t colour);

// Width of text in font units: 32 per space, advance + 8 per glyph; other characters have no width.
int32_t text_advance(const char* text);

// Draws text with its body top 8 x scale below y; right_align non-zero ends the text (its spacing
// included) at x. Characters outside the font are skipped.
void draw_text(const Image* image, float scale, float x, float y, uint32_t colour, const char* text,
               int32_t right_align);
