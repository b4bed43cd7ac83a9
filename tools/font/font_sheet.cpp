// font_sheet.cpp -- draws every glyph of the vector font in a grid, each on its cell (advance and
// body marked), and a line of text below, and writes the sheet as a PNG.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "fx/font.h"
#include "fx/image.h"

namespace {

constexpr int32_t WIDTH = 672;
constexpr int32_t MARGIN = 24;
constexpr int32_t CELL_WIDTH = 48;
constexpr int32_t CELL_HEIGHT = 156;
constexpr float GLYPH_SCALE = 1.5f;
constexpr uint32_t PAPER = 0xFFFFFFFFu;
constexpr uint32_t ADVANCE_BOX = 0xFFE8E8E8u;  // x from 0 to the advance, the whole height
constexpr uint32_t BODY_BOX = 0xFFD0D8E8u;  // the body of the lower case, y 32 to 64
constexpr uint32_t INK = 0xFF000000u;

// The rows of the grid: every character the font draws under its own name.
const char* const ROWS[] = {"abcdefghijklm", "nopqrstuvwxyz", "0123456789", ".,:;!?'\"-_", "&/()+=@#*<>"};
const char* const SAMPLE = "revision 2027: greets to 8bit! v1.0 - a & b (\"4ever\")";
constexpr float SAMPLE_SCALE = 0.5f;

void fill(std::vector<uint32_t>& pixels, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    for (int32_t y = y0; y < y1; ++y) {
        for (int32_t x = x0; x < x1; ++x) pixels[static_cast<size_t>(y) * WIDTH + x] = colour;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fprintf(argc == 2 ? stdout : stderr,
                     "usage: font-sheet OUT.png\n"
                     "Draws every glyph of the intro's vector font on its cell (grey: the advance; blue: the\n"
                     "body of the lower case, y 32 to 64) and a line of text, with the program's own font\n"
                     "and line renderer, and writes the sheet as a PNG.\n");
        return argc == 2 ? 0 : 2;
    }
    if (!decode_font()) {
        std::fprintf(stderr, "font-sheet: out of memory\n");
        return 1;
    }
    const int32_t rows = static_cast<int32_t>(sizeof(ROWS) / sizeof(ROWS[0]));
    const int32_t height = 2 * MARGIN + rows * CELL_HEIGHT + 60;
    std::vector<uint32_t> pixels(static_cast<size_t>(WIDTH) * height, PAPER);
    Image image = {pixels.data(), WIDTH, height, WIDTH * 4};
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t top = MARGIN + r * CELL_HEIGHT;
        for (int32_t k = 0; ROWS[r][k]; ++k) {
            const int32_t glyph = font_glyph_index(static_cast<unsigned char>(ROWS[r][k]));
            if (glyph < 0) {
                std::fprintf(stderr, "font-sheet: the font has no glyph for '%c'\n", ROWS[r][k]);
                return 1;
            }
            const int32_t left = MARGIN + k * CELL_WIDTH;
            const float advance = static_cast<float>(vector_font.glyphs[glyph].advance) * GLYPH_SCALE;
            const int32_t right = left + static_cast<int32_t>(advance) + 1;
            fill(pixels, left, top, right, top + static_cast<int32_t>(96 * GLYPH_SCALE) + 1, ADVANCE_BOX);
            fill(pixels, left, top + static_cast<int32_t>(32 * GLYPH_SCALE), right,
                 top + static_cast<int32_t>(64 * GLYPH_SCALE) + 1, BODY_BOX);
            draw_glyph(&image, GLYPH_SCALE, static_cast<float>(left), static_cast<float>(top), glyph, INK);
        }
    }
    const float sample_y = static_cast<float>(MARGIN + rows * CELL_HEIGHT);
    draw_text(&image, SAMPLE_SCALE, static_cast<float>(MARGIN), sample_y, INK, SAMPLE, 0);

    std::vector<uint8_t> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[3 * i + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>(pixels[i]);
    }
    if (!stbi_write_png(argv[1], WIDTH, height, 3, rgb.data(), WIDTH * 3)) {
        std::fprintf(stderr, "font-sheet: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
