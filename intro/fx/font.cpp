// font.cpp -- decoding the stored font and drawing glyphs and strings.
#include "fx/font.h"

#include <cstdlib>

VectorFont vector_font = {nullptr, {}};

static constexpr int32_t SPACE_ADVANCE = 32;
static constexpr int32_t GLYPH_SPACING = 8;

int32_t decode_font()
{
    Glyph* glyphs = static_cast<Glyph*>(std::calloc(GLYPH_COUNT, sizeof(Glyph)));
    if (!glyphs) return 0;
    vector_font.glyphs = glyphs;
    for (int16_t& index : vector_font.glyph_of_code) index = -1;
    for (int32_t g = 0; g < GLYPH_COUNT; ++g) vector_font.glyph_of_code[font_glyph_codes[g]] = static_cast<int16_t>(g);
    for (int32_t a = 0; a < FONT_ALIAS_COUNT; ++a) {
        vector_font.glyph_of_code[font_alias_codes[a][0]] = vector_font.glyph_of_code[font_alias_codes[a][1]];
    }
    // Stored x values are doubled and y values halved.
    const uint8_t* cursor = font_data;
    for (int32_t g = 0; g < GLYPH_COUNT; ++g) {
        Glyph& glyph = glyphs[g];
        glyph.segment_count = cursor[0];
        glyph.advance = cursor[1] >> 1;
        cursor += 2;
        glyph.segments = static_cast<GlyphSegment*>(std::calloc(static_cast<size_t>(glyph.segment_count),
                                                                sizeof(GlyphSegment)));
        if (!glyph.segments) return 0;
        for (int32_t k = 0; k < glyph.segment_count; ++k, cursor += 4) {
            GlyphSegment& segment = glyph.segments[k];
            segment.start.x = static_cast<float>(cursor[0] >> 1);
            segment.start.y = static_cast<float>(cursor[1] << 1);
            segment.end.x = static_cast<float>(cursor[2] >> 1);
            segment.end.y = static_cast<float>(cursor[3] << 1);
        }
    }
    return 1;
}

void draw_glyph(const Image* image, float scale, float x, float y, int32_t glyph, uint32_t colour)
{
    const Glyph& g = vector_font.glyphs[glyph];
    for (int32_t k = 0; k < g.segment_count; ++k) {
        const GlyphSegment& segment = g.segments[k];
        const LineVertex start = {x + scale * segment.start.x, y + scale * segment.start.y, 0.0f, 0.0f};
        const LineVertex end = {x + scale * segment.end.x, y + scale * segment.end.y, 0.0f, 0.0f};
        draw_line(image, start, end, colour, colour);
    }
}

int32_t font_glyph_index(unsigned char code)
{
    return code == ' ' ? -1 : vector_font.glyph_of_code[code];
}

int32_t text_advance(const char* text)
{
    int32_t width = 0;
    for (const char* c = text; *c; ++c) {
        const unsigned char code = static_cast<unsigned char>(*c);
        if (code == ' ') {
            width += SPACE_ADVANCE;
        } else {
            const int32_t index = font_glyph_index(code);
            if (index >= 0) width += vector_font.glyphs[index].advance + GLYPH_SPACING;
        }
    }
    return width;
}

void draw_text(const Image* image, float scale, float x, float y, uint32_t colour, const char* text,
               int32_t right_align)
{
    if (!*text) return;
    float pen = right_align ? x - static_cast<float>(text_advance(text)) * scale : x;
    const float origin_y = y - 24.0f * scale;
    for (const char* c = text; *c; ++c) {
        const unsigned char code = static_cast<unsigned char>(*c);
        if (code == ' ') {
            pen += static_cast<float>(SPACE_ADVANCE) * scale;
            continue;
        }
        const int32_t index = font_glyph_index(code);
        if (index < 0) continue;
        draw_glyph(image, scale, pen, origin_y, index, colour);
        pen += static_cast<float>(vector_font.glyphs[index].advance + GLYPH_SPACING) * scale;
    }
}
