// picture_write_test.cpp -- the picture written in a surface's byte order: the page's vector lanes
// against the plain pixel-by-pixel writer for every fade factor over wide pitches on both sides, and
// a small fixture of known bytes in both orders.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/picture_write.h"

namespace {

constexpr int32_t PICTURE_PITCH = 1664;  // 416 words a row: the writers must step by the pitch
constexpr int32_t TARGET_PITCH = 1728;  // 432 words a row, the last 32 the surface's padding
constexpr int32_t TARGET_WORDS = TARGET_PITCH / 4;
constexpr uint32_t PADDING = 0x5A5A5A5Au;

struct Surface {
    std::vector<uint32_t> words = std::vector<uint32_t>(TARGET_WORDS * 300, PADDING);
    SurfaceView view(int32_t order) { return SurfaceView{words.data(), 400, 300, TARGET_PITCH, order}; }
};

TEST(PictureWrite, LanesWriteThePlainWritersCanvasBytesForEveryFactor)
{
    std::vector<uint32_t> picture(PICTURE_PITCH / 4 * 300);
    std::mt19937 random(42);
    for (uint32_t& pixel : picture) pixel = static_cast<uint32_t>(random());  // top bytes of every kind
    Surface lanes;
    Surface plain;
    for (uint32_t factor = 0; factor <= 257; ++factor) {
        SurfaceView lanes_view = lanes.view(PIXELS_RGBA);
        SurfaceView plain_view = plain.view(PIXELS_RGBA);
        write_rgba_picture_lanes(&lanes_view, picture.data(), PICTURE_PITCH, factor);
        write_faded_picture_plain(&plain_view, picture.data(), PICTURE_PITCH, factor);
        ASSERT_EQ(lanes.words, plain.words) << "factor " << factor;
    }
    int32_t padding_touched = 0;
    for (int32_t y = 0; y < 300; ++y) {
        for (int32_t x = 400; x < TARGET_WORDS; ++x) padding_touched += lanes.words[y * TARGET_WORDS + x] != PADDING;
    }
    EXPECT_EQ(padding_touched, 0);
    // The last factor kept every channel: R, G, B are the picture's.
    const uint32_t last = picture[299 * (PICTURE_PITCH / 4) + 399];
    const uint8_t* shown = reinterpret_cast<const uint8_t*>(&plain.words[299 * TARGET_WORDS + 399]);
    EXPECT_EQ(shown[0], (last >> 16) & 0xFF);
    EXPECT_EQ(shown[1], (last >> 8) & 0xFF);
    EXPECT_EQ(shown[2], last & 0xFF);
    EXPECT_EQ(shown[3], 0xFF);
}

TEST(PictureWrite, KnownPixelsBecomeKnownWordsAndBytes)
{
    struct Case {
        uint32_t pixel;
        uint32_t factor;
        uint32_t word;  // in PIXELS_XRGB order
        uint8_t rgba[4];  // in PIXELS_RGBA order
    } cases[] = {
        {0x00FF0000u, FACTOR_AS_IS, 0x00FF0000u, {0xFF, 0x00, 0x00, 0xFF}},  // red first on the canvas
        {0x0000FF00u, FACTOR_AS_IS, 0x0000FF00u, {0x00, 0xFF, 0x00, 0xFF}},
        {0xAB0000FFu, FACTOR_AS_IS, 0x000000FFu, {0x00, 0x00, 0xFF, 0xFF}},  // the top byte gone
        {0xFFFFFFFFu, 2, 0x00010101u, {0x01, 0x01, 0x01, 0xFF}},  // level 0
        {0x00FF80C0u, 130, 0x00814161u, {0x81, 0x41, 0x61, 0xFF}},  // 255, 128, 192 x 130 >> 8
        {0x00123456u, 256, 0x00123456u, {0x12, 0x34, 0x56, 0xFF}},
        {0x00FFFFFFu, 0, 0x00000000u, {0x00, 0x00, 0x00, 0xFF}},
    };
    for (const Case& c : cases) {
        // The pixel in every column of a row, so that each lane writes it.
        std::vector<uint32_t> picture(400 * 300, 0);
        for (int32_t x = 0; x < 400; ++x) picture[7 * 400 + x] = c.pixel;
        struct Writer {
            void (*write)(const SurfaceView*, const uint32_t*, int32_t, uint32_t);
            int32_t order;
            const char* name;
        } writers[] = {
            {write_faded_picture, PIXELS_XRGB, "words"},
            {write_faded_picture_plain, PIXELS_XRGB, "plain words"},
            {write_faded_picture, PIXELS_RGBA, "bytes"},
            {write_faded_picture_plain, PIXELS_RGBA, "plain bytes"},
            {write_rgba_picture_lanes, PIXELS_RGBA, "lanes' bytes"},
        };
        for (const Writer& w : writers) {
            Surface surface;
            SurfaceView view = surface.view(w.order);
            w.write(&view, picture.data(), 1600, c.factor);
            uint8_t expected[4];
            if (w.order == PIXELS_XRGB) std::memcpy(expected, &c.word, 4);
            else std::memcpy(expected, c.rgba, 4);
            const uint8_t* row = reinterpret_cast<const uint8_t*>(&surface.words[7 * TARGET_WORDS]);
            int32_t wrong = 0;
            for (int32_t x = 0; x < 400; ++x) wrong += std::memcmp(row + x * 4, expected, 4) != 0;
            EXPECT_EQ(wrong, 0) << std::hex << c.pixel << std::dec << " x " << c.factor << ", " << w.name;
        }
    }
}

}  // namespace
