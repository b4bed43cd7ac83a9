// rgba_picture_test.cpp -- the picture written in the canvas's bytes: the vector lanes against the
// plain pixel-by-pixel writer for every fade factor, over wide pitches on both sides, and a small
// fixture of known bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/rgba_picture.h"

namespace {

constexpr int32_t PICTURE_PITCH = 1664;  // 416 words a row: the lanes must step by the pitch
constexpr int32_t TARGET_PITCH = 1728;  // 432 words a row, the last 32 the surface's padding
constexpr uint32_t PADDING = 0x5A5A5A5Au;

struct Surface {
    std::vector<uint32_t> words = std::vector<uint32_t>(TARGET_PITCH / 4 * 300, PADDING);
    SurfaceView view() { return SurfaceView{words.data(), 400, 300, TARGET_PITCH, PIXELS_RGBA}; }
};

TEST(RgbaPicture, LanesWriteThePlainWritersBytesForEveryFactor)
{
    std::vector<uint32_t> picture(PICTURE_PITCH / 4 * 300);
    std::mt19937 random(42);
    for (uint32_t& pixel : picture) pixel = static_cast<uint32_t>(random());  // top bytes of every kind
    Surface lanes;
    Surface plain;
    for (uint32_t factor = 0; factor <= 257; ++factor) {
        SurfaceView lanes_view = lanes.view();
        SurfaceView plain_view = plain.view();
        write_rgba_picture_lanes(&lanes_view, picture.data(), PICTURE_PITCH, factor);
        write_rgba_picture_plain(&plain_view, picture.data(), PICTURE_PITCH, factor);
        ASSERT_EQ(lanes.words, plain.words) << "factor " << factor;
    }
    int32_t padding_touched = 0;
    for (int32_t y = 0; y < 300; ++y) {
        for (int32_t x = 400; x < TARGET_PITCH / 4; ++x) padding_touched += lanes.words[y * (TARGET_PITCH / 4) + x] != PADDING;
    }
    EXPECT_EQ(padding_touched, 0);
    // The last factor kept every channel: the plain writer's R, G, B are the picture's.
    const uint32_t last = picture[299 * (PICTURE_PITCH / 4) + 399];
    const uint8_t* shown = reinterpret_cast<const uint8_t*>(&plain.words[299 * (TARGET_PITCH / 4) + 399]);
    EXPECT_EQ(shown[0], (last >> 16) & 0xFF);
    EXPECT_EQ(shown[1], (last >> 8) & 0xFF);
    EXPECT_EQ(shown[2], last & 0xFF);
    EXPECT_EQ(shown[3], 0xFF);
}

TEST(RgbaPicture, KnownPixelsBecomeKnownBytes)
{
    struct Case {
        uint32_t pixel;
        uint32_t factor;
        uint8_t rgba[4];
    } cases[] = {
        {0x00FF0000u, RGBA_FACTOR_AS_IS, {0xFF, 0x00, 0x00, 0xFF}},  // red first
        {0x0000FF00u, RGBA_FACTOR_AS_IS, {0x00, 0xFF, 0x00, 0xFF}},
        {0xAB0000FFu, RGBA_FACTOR_AS_IS, {0x00, 0x00, 0xFF, 0xFF}},  // blue third, the top byte gone
        {0xFFFFFFFFu, 2, {0x01, 0x01, 0x01, 0xFF}},  // level 0
        {0x00FF80C0u, 130, {0x81, 0x41, 0x61, 0xFF}},  // 255, 128, 192 x 130 >> 8
        {0x00123456u, 256, {0x12, 0x34, 0x56, 0xFF}},
        {0x00FFFFFFu, 0, {0x00, 0x00, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        // The pixel in every column of a row, so that each lane position writes it.
        std::vector<uint32_t> picture(400 * 300, 0);
        for (int32_t x = 0; x < 400; ++x) picture[7 * 400 + x] = c.pixel;
        for (auto write : {write_rgba_picture_lanes, write_rgba_picture_plain, write_rgba_picture}) {
            Surface surface;
            SurfaceView view = surface.view();
            write(&view, picture.data(), 1600, c.factor);
            const uint8_t* row = reinterpret_cast<const uint8_t*>(&surface.words[7 * (TARGET_PITCH / 4)]);
            int32_t wrong = 0;
            for (int32_t x = 0; x < 400; ++x) wrong += std::memcmp(row + x * 4, c.rgba, 4) != 0;
            EXPECT_EQ(wrong, 0) << std::hex << c.pixel << " x " << std::dec << c.factor
                                << (write == write_rgba_picture_lanes ? " (lanes)" : write == write_rgba_picture ? "" : " (plain)");
        }
    }
}

}  // namespace
