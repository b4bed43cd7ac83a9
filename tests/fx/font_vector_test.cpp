// font_vector_test.cpp -- decoding of the stored font, measuring and drawing strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/embedded.h"
#include "fx/font.h"
#include "text_canvas.h"

namespace {

// Checks the font from its stored bytes to the pixels drawn with it. The decoded strokes are
// compared with a table written out in font units, a walk over the raw records pins bytes that
// differ from their decoded form, and strings are then measured and drawn into small images. Tests
// that use the decoded font or draw share a fixture that calls text_ready before they run; the raw
// walk needs no such step. Drawing tests mostly compare two images that must come out alike, so
// they depend little on exact pixel values.
struct ExpectedGlyph {
    int32_t code;
    int32_t advance;
    std::vector<std::vector<int32_t>> strokes;  // x0, y0, x1, y1 in font units
};

// The decoded font as the glyphs are drawn: x 0..16, y 0..96.
const ExpectedGlyph EXPECTED_FONT[SHOW_GLYPH_COUNT] = {
    {97, 16, {{0, 32, 16, 32}, {16, 32, 16, 64}, {16, 64, 0, 64}, {0, 64, 0, 40}, {0, 40, 16, 40}}},
    {98, 16, {{0, 0, 0, 64}, {0, 64, 16, 64}, {16, 64, 16, 32}, {16, 32, 0, 32}}},
    {99, 16, {{16, 32, 0, 32}, {0, 32, 0, 64}, {0, 64, 16, 64}}},
    {100, 16, {{16, 0, 16, 64}, {16, 64, 0, 64}, {0, 64, 0, 32}, {0, 32, 16, 32}}},
    {101, 16, {{0, 40, 16, 40}, {16, 40, 16, 32}, {16, 32, 0, 32}, {0, 32, 0, 64}, {0, 64, 16, 64}}},
    {102, 16, {{16, 32, 0, 32}, {0, 32, 0, 64}, {0, 40, 12, 40}}},
    {103, 16, {{16, 64, 0, 64}, {0, 64, 0, 32}, {0, 32, 16, 32}, {16, 32, 16, 96}, {16, 96, 0, 96}}},
    {104, 16, {{0, 0, 0, 64}, {0, 32, 16, 32}, {16, 32, 16, 64}}},
    {105, 1, {{0, 32, 0, 64}}},
    {106, 16, {{16, 32, 16, 96}, {16, 96, 0, 96}}},
    {107, 16, {{0, 0, 0, 64}, {0, 40, 16, 32}, {0, 40, 16, 48}, {16, 48, 16, 64}}},
    {108, 1, {{0, 0, 0, 64}}},
    {109, 16, {{0, 64, 0, 32}, {0, 32, 16, 32}, {16, 32, 16, 64}, {8, 32, 8, 48}}},
    {110, 16, {{0, 64, 0, 32}, {0, 32, 16, 32}, {16, 32, 16, 64}}},
    {111, 16, {{0, 64, 0, 32}, {0, 32, 16, 32}, {16, 32, 16, 64}, {16, 64, 0, 64}}},
    {112, 16, {{0, 64, 16, 64}, {16, 64, 16, 32}, {16, 32, 0, 32}, {0, 32, 0, 96}}},
    {113, 16, {{16, 64, 0, 64}, {0, 64, 0, 32}, {0, 32, 16, 32}, {16, 32, 16, 96}}},
    {114, 16, {{0, 64, 0, 32}, {0, 32, 16, 32}}},
    {115, 16, {{16, 32, 0, 32}, {0, 32, 0, 40}, {0, 40, 16, 40}, {16, 40, 16, 64}, {16, 64, 0, 64}}},
    {116, 16, {{0, 16, 0, 64}, {0, 64, 16, 64}, {16, 64, 16, 56}, {0, 32, 8, 32}}},
    {117, 16, {{0, 32, 0, 64}, {0, 64, 16, 64}, {16, 64, 16, 32}}},
    {118, 16, {{0, 32, 0, 64}, {0, 64, 16, 48}, {16, 48, 16, 32}}},
    {119, 16, {{0, 32, 0, 64}, {0, 64, 16, 64}, {16, 64, 16, 32}, {8, 64, 8, 40}}},
    {120, 16, {{0, 32, 16, 64}, {0, 64, 16, 32}}},
    {121, 16, {{16, 32, 16, 96}, {16, 96, 0, 96}, {0, 32, 0, 64}, {0, 64, 16, 64}}},
    {122, 16, {{0, 32, 16, 32}, {16, 32, 16, 40}, {16, 40, 0, 40}, {0, 40, 0, 64}, {0, 64, 16, 64}}},
    {123, 1, {{0, 32, 0, 40}, {0, 56, 0, 64}}},
    {124, 16, {{0, 48, 16, 48}}},
    {125, 16, {{16, 48, 0, 48}, {0, 48, 12, 32}, {12, 32, 12, 64}}},
};

class VectorFontTest : public testing::Test {
protected:
    // GoogleTest calls this once per suite, before its first test. The parameterised fixtures
    // derived from this class inherit it, so text_ready is called again for their suites and has
    // to allow that.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(text_ready());
    }
};

TEST_F(VectorFontTest, DecodesTheShowsGlyphsToTheirTable)
{
    for (int32_t g = 0; g < SHOW_GLYPH_COUNT; ++g) {
        const ExpectedGlyph& want = EXPECTED_FONT[g];
        const Glyph& got = vector_font.glyphs[want.code - FIRST_GLYPH_CODE];
        SCOPED_TRACE(std::string("glyph ") + static_cast<char>(want.code));
        EXPECT_EQ(got.advance, want.advance);
        ASSERT_EQ(got.segment_count, static_cast<int32_t>(want.strokes.size()));
        for (int32_t k = 0; k < got.segment_count; ++k) {
            const GlyphSegment& s = got.segments[k];
            const std::vector<int32_t>& w = want.strokes[k];
            EXPECT_EQ(s.start.x, static_cast<float>(w[0])) << "stroke " << k;
            EXPECT_EQ(s.start.y, static_cast<float>(w[1])) << "stroke " << k;
            EXPECT_EQ(s.end.x, static_cast<float>(w[2])) << "stroke " << k;
            EXPECT_EQ(s.end.y, static_cast<float>(w[3])) << "stroke " << k;
            EXPECT_EQ(s.start.attr1, 0.0f);
            EXPECT_EQ(s.start.attr2, 0.0f);
            EXPECT_EQ(s.end.attr1, 0.0f);
            EXPECT_EQ(s.end.attr2, 0.0f);
        }
    }
}

// Every glyph keeps to its cell: x from 0 to its advance (the spacing then parts it from the next), y
// from 0 to 96; and every character a kit may write has a glyph.
TEST_F(VectorFontTest, EveryGlyphKeepsToItsCell)
{
    for (int32_t g = 0; g < GLYPH_COUNT; ++g) {
        const Glyph& glyph = vector_font.glyphs[g];
        SCOPED_TRACE(std::string("glyph of ") + static_cast<char>(font_glyph_codes[g]));
        EXPECT_GT(glyph.segment_count, 0);
        for (int32_t k = 0; k < glyph.segment_count; ++k) {
            for (const LineVertex& v : {glyph.segments[k].start, glyph.segments[k].end}) {
                EXPECT_GE(v.x, 0.0f);
                EXPECT_LE(v.x, static_cast<float>(glyph.advance));
                EXPECT_GE(v.y, 0.0f);
                EXPECT_LE(v.y, 96.0f);
            }
        }
    }
    for (const char* c = "0123456789.,!?'\"&/()+=@#*_;<>:-abcdefghijklmnopqrstuvwxyz"; *c; ++c) {
        EXPECT_GE(font_glyph_index(static_cast<unsigned char>(*c)), 0) << *c;
    }
    EXPECT_EQ(font_glyph_index(' '), -1);
    EXPECT_EQ(font_glyph_index('A'), -1);
}

// ':', '-' and '4' draw the very glyphs of the show's '{', '|' and '}'; each other character its own.
TEST_F(VectorFontTest, PlainMarksDrawTheShowsGlyphs)
{
    EXPECT_EQ(font_glyph_index(':'), font_glyph_index('{'));
    EXPECT_EQ(font_glyph_index('-'), font_glyph_index('|'));
    EXPECT_EQ(font_glyph_index('4'), font_glyph_index('}'));
    std::vector<int32_t> owners(GLYPH_COUNT, 0);
    for (int32_t code = 0; code < 256; ++code) {
        const int32_t g = font_glyph_index(static_cast<unsigned char>(code));
        if (g >= 0) owners[g] += 1;
    }
    for (int32_t g = 0; g < GLYPH_COUNT; ++g) {
        const int32_t code = font_glyph_codes[g];
        EXPECT_EQ(owners[g], code == '{' || code == '|' || code == '}' ? 2 : 1) << static_cast<char>(code);
    }
}

// Offset of a glyph's record in the stored table.
int32_t record_offset(int32_t code)
{
    int32_t offset = 0;
    // Records vary in length and are found by walking from the first glyph. The first byte counts
    // the strokes; two leading bytes and four per stroke make up a record, so a count of 5 puts
    // the next one 22 bytes on.
    for (int32_t c = FIRST_GLYPH_CODE; c < code; ++c) offset += 2 + 4 * font_data[offset];
    return offset;
}

TEST(FontData, KeepsTheOddBytesTheDecodingAbsorbs)
{
    EXPECT_EQ(record_offset(FIRST_GLYPH_CODE + SHOW_GLYPH_COUNT), 446);
    const int32_t i = record_offset('i');
    EXPECT_EQ(font_data[i + 1], 3);
    EXPECT_EQ(font_data[i + 2], 1);
    EXPECT_EQ(font_data[i + 4], 1);
    EXPECT_EQ(font_data[record_offset('l') + 1], 3);
    EXPECT_EQ(font_data[record_offset('{') + 1], 3);
}

struct AdvanceCase {
    const char* text;
    int32_t advance;
};

class TextAdvance : public VectorFontTest, public testing::WithParamInterface<AdvanceCase> {};

TEST_P(TextAdvance, MeasuresSpacesGlyphsAndTheirSpacing)
{
    // A glyph counts its advance plus 8 units of spacing, also after the last one, and a space
    // counts 32. So "abc" is 3 x 24 = 72, "kod{" is 72 + 9 = 81 and "team zarvo" is 9 x 24 + 32 =
    // 248.
    EXPECT_EQ(text_advance(GetParam().text), GetParam().advance) << '"' << GetParam().text << '"';
}

// Characters outside the font have no width; ':', '-' and '4' measure as the show's '{', '|' and '}'.
INSTANTIATE_TEST_SUITE_P(Texts, TextAdvance,
                         testing::Values(AdvanceCase{"abc", 72}, AdvanceCase{"kod{", 81}, AdvanceCase{" ", 32},
                                         AdvanceCase{"", 0}, AdvanceCase{"il", 18}, AdvanceCase{"a  ", 88},
                                         AdvanceCase{"team zarvo", 248}, AdvanceCase{"|}", 48},
                                         AdvanceCase{"a!b", 57}, AdvanceCase{"A`~\x7f\xff", 0},
                                         AdvanceCase{"kod:", 81}, AdvanceCase{"-4", 48}, AdvanceCase{"2027", 96},
                                         AdvanceCase{"v1.0", 81}, AdvanceCase{"(a)", 52}));

// Columns and rows of the pixels that differ from the background.
struct InkBox {
    // The limits start out reversed so that the first inked pixel sets all four through min and
    // max. If nothing was drawn, right stays at -1, which callers can test for.
    int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

InkBox ink_box(const Canvas& canvas, uint32_t background)
{
    InkBox box;
    for (int32_t y = 0; y < canvas.image.height; ++y) {
        for (int32_t x = 0; x < canvas.image.width; ++x) {
            if (canvas.at(x, y) == background) continue;
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.top = std::min(box.top, y);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

TEST_F(VectorFontTest, RightAlignedTextStartsItsAdvanceToTheLeft)
{
    Canvas right(400, 120);
    Canvas left(400, 120);
    draw_text(&right.image, 0.3f, 396.0f, 50.0f, 0xFFFFFFFFu, "abc", 1);
    // 21.6 is the advance of "abc", 72 units, at scale 0.3. Right alignment must equal left
    // alignment from 374.4, pixel for pixel.
    draw_text(&left.image, 0.3f, 396.0f - 21.6f, 50.0f, 0xFFFFFFFFu, "abc", 0);
    EXPECT_EQ(right.pixels, left.pixels);
    // 'c' ends at 393.6, its cap reaching 394.6: the spacing (2.4 pixels) keeps the ink off 395.
    const InkBox box = ink_box(right, 0);
    EXPECT_EQ(box.right, 394);
    EXPECT_EQ(box.left, 374);

    Canvas spaced(400, 120);
    // The trailing space adds 32 units to the advance. Moving the right edge by the same 9.6
    // pixels must put the letters back where they were.
    draw_text(&spaced.image, 0.3f, 396.0f + 32.0f * 0.3f, 50.0f, 0xFFFFFFFFu, "abc ", 1);
    EXPECT_EQ(spaced.pixels, right.pixels);
}

TEST_F(VectorFontTest, BodyAndAscenderSitBelowTheTextsY)
{
    // 'l' at scale 1 from (20, 100): stroke from y = 76 to 140, its caps one pixel beyond.
    Canvas canvas(40, 160);
    // Font y 0 lands 24 pixels above the given y at this scale: 'l' spans 0 to 64, hence 76 to
    // 140. Letters without an ascender start at font y 32, which is 8 pixels below the given y.
    draw_text(&canvas.image, 1.0f, 20.0f, 100.0f, 0xFFFFFFFFu, "l", 0);
    const InkBox box = ink_box(canvas, 0);
    EXPECT_EQ(box.top, 76);
    EXPECT_EQ(box.bottom, 140);
    EXPECT_EQ(box.left, 20);
    EXPECT_EQ(box.right, 20);
    // The end pixels come out as 0xFE in all four bytes, one short of the text colour, so a change
    // in blending or rounding shows here.
    EXPECT_EQ(canvas.at(20, 76), 0xFEFEFEFEu);
    EXPECT_EQ(canvas.at(20, 140), 0xFEFEFEFEu);
}

TEST_F(VectorFontTest, SkipsCharactersOutsideTheFont)
{
    Canvas plain(200, 60);
    Canvas odd(200, 60);
    draw_text(&plain.image, 1.0f, 190.0f, 10.0f, 0xFFFFFFFFu, "ab", 1);
    draw_text(&odd.image, 1.0f, 190.0f, 10.0f, 0xFFFFFFFFu, "`a\x80~Bb\xff", 1);
    EXPECT_EQ(odd.pixels, plain.pixels);

    std::string outside;
    for (int32_t c = 1; c < 256; ++c) {
        if (c != ' ' && font_glyph_index(static_cast<unsigned char>(c)) < 0) outside += static_cast<char>(c);
    }
    ASSERT_EQ(outside.size(), 255u - 1u - (GLYPH_COUNT + FONT_ALIAS_COUNT));
    Canvas nothing(200, 60);
    draw_text(&nothing.image, 1.0f, 10.0f, 10.0f, 0xFFFFFFFFu, outside.c_str(), 0);
    EXPECT_EQ(ink_box(nothing, 0).right, -1);
}

// A sub-image inside a larger buffer, its pitch that of the buffer, ringed by guard pixels.
struct GuardedImage {
    static constexpr int32_t GUARD = 6;
    static constexpr uint32_t GUARD_VALUE = 0xA5C3E1F7u;
    // Members are initialised in the order of their declaration, and the buffer's size is computed
    // from stride, so stride must stay declared before buffer.
    int32_t width, height, stride;
    std::vector<uint32_t> buffer;
    Image image;

    GuardedImage(int32_t w, int32_t h, uint32_t background)
        : width(w), height(h), stride(w + 2 * GUARD),
          buffer(static_cast<size_t>(stride) * (h + 2 * GUARD), GUARD_VALUE)
    {
        // The image starts 6 rows and 6 columns into the buffer. Its pitch is in bytes, while
        // stride counts pixels: a 70 x 50 image has stride 82, pitch 328 and its first pixel at
        // index 498. The pointer refers to this object's own buffer, so a copy of the object would
        // still draw into the original.
        image = {buffer.data() + GUARD * stride + GUARD, w, h, stride * 4};
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) pixel(x, y) = background;
        }
    }

    uint32_t& pixel(int32_t x, int32_t y) { return image.pixels[y * stride + x]; }

    // Scans the whole buffer and skips the image's own area. Because the pitch includes the ring,
    // a write just past the right edge lands on a guard pixel instead of the next row's first
    // pixel. A write beyond the 6-pixel ring can go unnoticed.
    bool guard_intact() const
    {
        for (int32_t y = 0; y < height + 2 * GUARD; ++y) {
            for (int32_t x = 0; x < stride; ++x) {
                const bool inside = x >= GUARD && x < GUARD + width && y >= GUARD && y < GUARD + height;
                if (!inside && buffer[static_cast<size_t>(y) * stride + x] != GUARD_VALUE) return false;
            }
        }
        return true;
    }
};

struct LargeTextCase {
    const char* text;
    float x, y;
    int32_t right_align;
};

class LargeText : public VectorFontTest, public testing::WithParamInterface<LargeTextCase> {};

TEST_P(LargeText, IsClippedToTheImage)
{
    const LargeTextCase& c = GetParam();
    const uint32_t background = 0x20406080u;
    GuardedImage guarded(70, 50, background);
    Canvas plain(70, 50, background);
    // At scale 4 a letter is 64 pixels wide and an ascender 256 high, so the text far exceeds the
    // image. The same call on an image with a different pitch must give the same picture.
    draw_text(&guarded.image, 4.0f, c.x, c.y, 0xFFFFFFFFu, c.text, c.right_align);
    draw_text(&plain.image, 4.0f, c.x, c.y, 0xFFFFFFFFu, c.text, c.right_align);
    EXPECT_TRUE(guarded.guard_intact());
    int32_t inked = 0;
    for (int32_t y = 0; y < 50; ++y) {
        for (int32_t x = 0; x < 70; ++x) {
            // ASSERT stops at the first differing pixel; with EXPECT a single shift could print up
            // to 3500 messages.
            ASSERT_EQ(guarded.pixel(x, y), plain.at(x, y)) << "x " << x << " y " << y;
            if (plain.at(x, y) != background) ++inked;
        }
    }
    // Without this, text that was clipped away entirely would pass the checks above.
    EXPECT_GT(inked, 50);
}

// The placements make the text overhang different edges. "team zarvo" is 248 x 4 = 992 pixels
// wide, so right-aligned at 396 it runs from -596 and crosses both sides of the image.
INSTANTIATE_TEST_SUITE_P(Placements, LargeText,
                         testing::Values(LargeTextCase{"team zarvo", 396.0f, 15.0f, 1},
                                         LargeTextCase{"kod{ gfx}", -40.0f, -100.0f, 0},
                                         LargeTextCase{"wmxz", 60.0f, -20.0f, 1},
                                         LargeTextCase{"bdhkl", 3.5f, 30.25f, 0},
                                         LargeTextCase{"gjpqy", -10.0f, -150.0f, 0}));

}  // namespace
