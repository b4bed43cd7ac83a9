// text_canvas.h -- small owned pixel buffers with an Image view, for the line, font and text tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "fx/image.h"
#include "fx/text.h"

struct Canvas {
    std::vector<uint32_t> pixels;
    Image image;

    Canvas(int32_t width, int32_t height, uint32_t fill = 0)
        : pixels(static_cast<size_t>(width) * static_cast<size_t>(height), fill),
          image{pixels.data(), width, height, width * 4}
    {
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * image.width + x]; }

    void fill_random(uint32_t seed)
    {
        std::mt19937 random(seed);
        for (uint32_t& p : pixels) p = random();
    }
};

inline int32_t channel(uint32_t colour, int32_t shift)
{
    return static_cast<int32_t>((colour >> shift) & 0xFF);
}

// Decodes the font and builds the presentation lines once for the whole test binary.
inline bool text_ready()
{
    return show_lines || init_text() == 1;
}
