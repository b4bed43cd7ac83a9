// logo_test.cpp -- the show's own logo picture as embedded: value range, flat background, floor rows, lettering.
#include <gtest/gtest.h>

#include <vector>

#include "data/embedded.h"

namespace {

constexpr int WIDTH = 448;
constexpr int HEIGHT = 75;

class LogoPicture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!INTRO_KIT_OWN_LOGO) GTEST_SKIP() << "the build embeds the logo of its INTRO_KIT";
        picture.assign(embedded_picture(), embedded_picture() + WIDTH * HEIGHT);
    }

    // Share of the pixels of rows [first, last) whose value lies in [low, high].
    double share(int first, int last, int low, int high) const
    {
        int count = 0;
        for (int i = first * WIDTH; i < last * WIDTH; ++i) {
            count += picture[i] >= low && picture[i] <= high;
        }
        return static_cast<double>(count) / ((last - first) * WIDTH);
    }

    std::vector<uint8_t> picture;
};

TEST_F(LogoPicture, HasValuesUpTo63)
{
    for (size_t i = 0; i < picture.size(); ++i) {
        ASSERT_LE(picture[i], 63) << "pixel " << i % WIDTH << "," << i / WIDTH;
    }
}

TEST_F(LogoPicture, HasAFlatBackgroundAndFloorRows)
{
    const double background = share(0, HEIGHT, 40, 44);
    EXPECT_GE(background, 0.40);
    EXPECT_LE(background, 0.50);
    // The last dozen rows, which meet the grid's unsampled bottom, stay near its height.
    EXPECT_GE(share(HEIGHT - 12, HEIGHT, 37, 43), 0.85);
    // The frame of the picture is background: no letter touches an edge.
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x : {0, 1, WIDTH - 2, WIDTH - 1}) {
            EXPECT_GE(picture[y * WIDTH + x], 37) << x << "," << y;
            EXPECT_LE(picture[y * WIDTH + x], 44) << x << "," << y;
        }
    }
}

TEST_F(LogoPicture, LetteringIsLightAndTextured)
{
    // Light lettering (small values, bright through the ramp) over a good part of the picture...
    const double light = share(0, HEIGHT, 0, 20);
    EXPECT_GE(light, 0.20);
    EXPECT_LE(light, 0.45);
    // ...spread over the whole width, and not one flat value.
    std::vector<int> histogram(21);
    for (int x0 = 0; x0 < WIDTH; x0 += 64) {
        int in_band = 0;
        for (int y = 0; y < HEIGHT; ++y) {
            for (int x = x0; x < x0 + 64; ++x) {
                const uint8_t v = picture[y * WIDTH + x];
                in_band += v <= 20;
                if (v <= 20) {
                    ++histogram[v];
                }
            }
        }
        EXPECT_GT(in_band, 64 * HEIGHT / 8) << "columns from " << x0;
    }
    int values_seen = 0;
    for (int count : histogram) {
        values_seen += count > 100;
    }
    EXPECT_GE(values_seen, 8);
}

}  // namespace
