// grid_light_test.cpp -- the light grid: sampling, blobs, node passes and the two cell renderers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "data/embedded.h"
#include "fx/image.h"
#include "fx/light_grid.h"
#include "support/grid_reference.h"
#include "support/lanes.h"

namespace {

// The tests walk light_grid_state()->values and grids made by light_grid_create(50, 38) up to this
// count, so it has to match their 51 * 39 = 1989 nodes. A larger product would read and write past
// the end of those arrays.
constexpr int32_t NODE_COUNT = REFERENCE_GRID_COLUMNS * REFERENCE_GRID_ROWS;
constexpr int32_t PIXEL_COUNT = GRID_IMAGE_WIDTH * GRID_IMAGE_HEIGHT;
// The level table holds one byte per picture pixel, so this number also serves as the byte count
// of the memcpy and memset calls on it.
constexpr int32_t LEVEL_COUNT = LOGO_WIDTH * LOGO_HEIGHT;

// Saves and restores the effect's state, and starts every test with all blobs far off the grid.
class LightGridTest : public testing::Test {
protected:
    // The grid is global state that outlives a suite, so it is built only when none exists yet.
    // The derived suite below inherits this function and reuses a grid that is already there.
    static void SetUpTestSuite()
    {
        if (!light_grid_state()) {
            ASSERT_EQ(init_light_grid(), 1);
        }
    }

    void SetUp() override
    {
        saved_levels.assign(logo_level_table(), logo_level_table() + LEVEL_COUNT);
        std::memcpy(saved_blobs, light_blob_table(), sizeof(saved_blobs));
        saved_phase = *light_phase_state();
        saved_offset = *logo_offset_state();
        // With radius 3.5, a blob at row 1000 cannot reach the last node row, 38, so it adds
        // nothing despite its strength of 0.25. A test can then set one or two blobs and see only
        // those. The flag b & 1 parks blobs of both kinds, dim and bright.
        for (int32_t b = 0; b < LIGHT_BLOB_COUNT; ++b) light_blob_table()[b] = LightBlob{0.0f, 1000.0f, 3.5f, 0.25f, b & 1};
        *logo_offset_state() = 0.0f;
        image = image_create(GRID_IMAGE_WIDTH, GRID_IMAGE_HEIGHT);
        ASSERT_NE(image, nullptr);
    }

    void TearDown() override
    {
        std::memcpy(logo_level_table(), saved_levels.data(), LEVEL_COUNT);
        std::memcpy(light_blob_table(), saved_blobs, sizeof(saved_blobs));
        *light_phase_state() = saved_phase;
        *logo_offset_state() = saved_offset;
        // The pixels are a separate allocation reached through the struct, so they have to go
        // first.
        std::free(image->pixels);
        std::free(image);
    }

    // Nodes are stored row by row and i is the row: node(15, 50) reads index 15 * 51 + 50 = 815,
    // the last node of its row. The order is the reverse of pixel(x, y), which takes the column
    // first.
    static float node(int32_t i, int32_t j) { return light_grid_state()->values[i * light_grid_state()->columns + j]; }
    uint32_t pixel(int32_t x, int32_t y) const { return image->pixels[y * GRID_IMAGE_WIDTH + x]; }
    static void set_all_levels(uint8_t level) { std::memset(logo_level_table(), level, LEVEL_COUNT); }

    Image* image = nullptr;
    std::vector<uint8_t> saved_levels;
    LightBlob saved_blobs[LIGHT_BLOB_COUNT];
    float saved_phase = 0.0f;
    float saved_offset = 0.0f;
};

TEST_F(LightGridTest, CreateGivesZeroedNodesOneMoreThanCellsEachWay)
{
    LightGrid* grid = light_grid_create(7, 3);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->columns, 8);
    EXPECT_EQ(grid->rows, 4);
    // The 32 values are the 8 * 4 nodes of a grid of 7 by 3 cells.
    for (int32_t k = 0; k < 32; ++k) EXPECT_EQ(grid->values[k], 0.0f);
    std::free(grid->values);
    std::free(grid);
    EXPECT_EQ(light_grid_state()->columns, 51);
    EXPECT_EQ(light_grid_state()->rows, 39);
}

TEST_F(LightGridTest, LevelsComeFromTheRampByteByByte)
{
    // The ramp is read per byte: value v gives level v / 3, so 0..63 give 241 down to 102.
    const uint8_t expected_level_of_value[][2] = {{0, 241}, {2, 241}, {3, 217}, {40, 133}, {44, 130}, {63, 102}};
    for (const auto& [value, level] : expected_level_of_value) EXPECT_EQ(embedded_ramp()[value], level) << int(value);
    // Only the first 192 bytes, 64 entries of three, may hold a level; a picture value beyond them
    // would give 0.
    for (int32_t k = 192; k < 768; ++k) EXPECT_EQ(embedded_ramp()[k], 0) << k;
    // The copy made in SetUp still holds the levels as initialisation left them, provided that
    // earlier tests restored the table. Each one is the ramp byte found at the picture's value.
    // The step of 97 spreads the checks over rows and columns.
    for (int32_t k = 0; k < LEVEL_COUNT; k += 97) EXPECT_EQ(saved_levels[k], embedded_ramp()[embedded_picture()[k]]) << k;
}

// For position x, n is x rounded with halves to even and d = x - n. Columns n, n + 1 and n + 2 of
// the row and of the one below are weighted 1 - d, 1 and d, and the sum is divided by 1530. At x =
// 3.5, n = 4 and d = -0.5, so the sum is 1 * 200 + 1.5 * 30 = 245. Rounding halves up would give
// the same n here, which is why 2.5, with n = 2, is tested as well.
TEST_F(LightGridTest, SampleRoundsHalvesToEvenAndWeighsThreeColumnsOfTwoRows)
{
    set_all_levels(0);
    const uint8_t upper[] = {0, 0, 100, 0, 0, 200, 0, 0};
    const uint8_t lower[] = {0, 10, 0, 0, 30, 0, 0, 0};
    const int32_t row = 20;
    std::memcpy(logo_level_table() + row * LOGO_WIDTH, upper, sizeof(upper));
    std::memcpy(logo_level_table() + (row + 1) * LOGO_WIDTH, lower, sizeof(lower));
    struct Case {
        float x;
        double sum;  // the six weighted levels
    };
    const Case cases[] = {
        {2.5f, 0.5 * 100 + 0 + 0.5 * 0 + 0.5 * 0 + 0 + 0.5 * 30},  // n = 2, d = 0.5
        {3.5f, 1.5 * 0 + 200 + -0.5 * 0 + 1.5 * 30 + 0 + -0.5 * 0},  // n = 4, d = -0.5
        {1.0f, 0 + 100 + 0 + 10 + 0 + 0},
        {1.25f, 0.75 * 0 + 100 + 0.25 * 0 + 0.75 * 10 + 0 + 0.25 * 0},
        {0.75f, 1.25 * 0 + 100 + -0.25 * 0 + 1.25 * 10 + 0 + -0.25 * 0},  // n = 1, d = -0.25
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(sample_logo_height(c.x, row), static_cast<float>(c.sum / 1530)) << c.x;
    // The six weights add up to 4 whatever d is, so a flat table gives 4 * level / 1530 at any x:
    // 520 / 1530 = 0.340 for level 130, and 964 / 1530 = 0.630 for 241.
    set_all_levels(130);
    EXPECT_NEAR(sample_logo_height(17.3f, 5), 0.34, 0.0005);
    set_all_levels(241);
    EXPECT_NEAR(sample_logo_height(17.3f, 5), 0.63, 0.0005);
}

TEST_F(LightGridTest, OffsetAtItsMaximumReadsTheNextPictureRow)
{
    set_all_levels(0);
    const int32_t row = 30;
    // Columns 448 to 450 of row r are columns 0 to 2 of row r + 1 (and of r + 2 for the lower row).
    const uint8_t next_row[] = {100, 50, 7};
    const uint8_t row_after[] = {30, 20, 9};
    std::memcpy(logo_level_table() + (row + 1) * LOGO_WIDTH, next_row, 3);
    std::memcpy(logo_level_table() + (row + 2) * LOGO_WIDTH, row_after, 3);
    // Here d is 0, so the third column has weight 0 and the sum is 100 + 50 + 30 + 20 = 200. The 7
    // and the 9 would show up if that column were weighted wrongly.
    EXPECT_FLOAT_EQ(sample_logo_height(448.0f, row), static_cast<float>(200.0 / 1530));

    *logo_offset_state() = 348.0f;
    draw_light_grid(image);
    // Node (15, 50) has the height sampled at x = 348 + 2 * 50 = 448 in row 2 * 15 = 30, times
    // 0.999. Its left neighbour samples x = 446, where column 448 has weight 0, and so stays at
    // exactly 0.
    EXPECT_FLOAT_EQ(node(15, 50), static_cast<float>(200.0 / 1530 * 0.999));
    EXPECT_EQ(node(15, 49), 0.0f);
    EXPECT_EQ(node(14, 50), 0.0f);
}

// A blob's x is a node column and its y a node row. It adds strength * (1 - distance / radius)
// inside its radius: at distance 2 of radius 3, a strength of 0.25 gives 0.25 / 3.
TEST_F(LightGridTest, BlobAddsItsStrengthFadingToNothingAtItsRadius)
{
    set_all_levels(0);
    struct Case {
        LightBlob blob;
        int32_t i, j;
        float added;  // before the factor 0.999
    };
    const Case cases[] = {
        {{10.0f, 5.0f, 3.0f, 0.25f, 0}, 5, 10, 0.25f},  // on the node: its full strength
        {{10.0f, 5.0f, 3.0f, 0.25f, 0}, 5, 13, 0.0f},  // exactly at its radius
        {{10.0f, 5.0f, 3.0f, 0.25f, 0}, 8, 10, 0.0f},
        {{10.0f, 5.0f, 3.0f, 0.25f, 0}, 5, 12, 0.25f / 3},
        {{10.0f, 5.0f, 3.0f, 0.25f, 0}, 2, 14, 0.0f},  // outside
        {{10.0f, 41.5f, 3.5f, 0.25f, 0}, 38, 10, 0.0f},  // the nearest a blob below the grid gets
        {{10.0f, 38.0f, 3.5f, 0.25f, 0}, 38, 10, 0.25f},  // on the flat bottom row
        {{10.0f, 5.0f, 3.0f, 0.25f, 1}, 5, 10, 0.0f},  // a bright blob does not light the grey pass
    };
    for (const Case& c : cases) {
        light_blob_table()[0] = c.blob;
        draw_light_grid(image);
        // Node rows 37 and 38 take a flat 0.35 instead of the picture's height, which is 0
        // elsewhere in this test. The blob centred on row 38 therefore gives (0.35 + 0.25) *
        // 0.999.
        float base = c.i < 37 ? 0.0f : 0.35f;
        EXPECT_FLOAT_EQ(node(c.i, c.j), (base + c.added) * 0.999f) << c.i << "," << c.j;
    }
}

// The glow pass starts from nothing, not from the picture: level 241 would put about 0.63 under
// each sampled node in the grey pass, yet node (0, 0) must be exactly 0 here.
TEST_F(LightGridTest, BrightBlobsAloneLightTheGlowPass)
{
    set_all_levels(241);
    light_blob_table()[0] = LightBlob{20.0f, 20.0f, 3.5f, 0.6f, 1};
    light_blob_table()[1] = LightBlob{30.0f, 20.0f, 3.5f, 0.2f, 0};
    add_light_glow(image);
    EXPECT_FLOAT_EQ(node(20, 20), 0.6f * 0.999f);
    EXPECT_EQ(node(20, 30), 0.0f);
    EXPECT_EQ(node(0, 0), 0.0f);
}

TEST_F(LightGridTest, SumsAboveOneStoreTheClampGivingLevel255)
{
    set_all_levels(241);
    for (int32_t b = 0; b < 3; ++b) light_blob_table()[b] = LightBlob{10.0f, 10.0f, 6.0f, 0.4f, 0};
    draw_light_grid(image);
    // At the blobs' common centre the sum is 0.63 + 3 * 0.4 = 1.83. It is cut to 1 before the
    // factor, so the stored node is exactly 0.999.
    EXPECT_EQ(node(10, 10), static_cast<float>(0.999));
    EXPECT_EQ(node(11, 11), static_cast<float>(0.999));
    // Pixels 80 to 87 form the cell between nodes 10 and 11, whose four corners are all clamped.
    // In sixteen-bit fixed point 0.999 is about 65470, and its high byte is 255; a full 1.0 would
    // give 256, which does not fit a byte.
    for (int32_t y = 80; y < 88; ++y)
        for (int32_t x = 80; x < 88; ++x) EXPECT_EQ(pixel(x, y), 0xFFFFFFFFu) << x << "," << y;
}

TEST_F(LightGridTest, BlobsBelowTheGridNeverChangeANode)
{
    set_all_levels(130);
    draw_light_grid(image);
    // Each pass overwrites the same node array, so the result without any blob in reach has to be
    // copied before the loop.
    std::vector<float> without(light_grid_state()->values, light_grid_state()->values + NODE_COUNT);
    for (float phase : {0.0f, 0.7f, 1.3f, 2.9f, 4.4f, 5.5f, 17.0f}) {
        *light_phase_state() = phase;
        update_light_blobs(1, 1, 0.0f);
        // Blob b sits at row 2b - 2.5. Blobs 0 to 21 come no lower than 39.5 and could still touch
        // the last rows, so they are parked; blob 22 starts at 41.5, exactly one radius below row
        // 38.
        for (int32_t b = 0; b < 22; ++b) light_blob_table()[b].y = 1000.0f;
        for (int32_t b = 22; b < LIGHT_BLOB_COUNT; ++b) EXPECT_GE(light_blob_table()[b].y, 41.5f);
        draw_light_grid(image);
        for (int32_t k = 0; k < NODE_COUNT; ++k) ASSERT_EQ(light_grid_state()->values[k], without[k]) << phase << " " << k;
        add_light_glow(image);
        for (int32_t k = 0; k < NODE_COUNT; ++k) ASSERT_EQ(light_grid_state()->values[k], 0.0f) << phase << " " << k;
    }
}

TEST_F(LightGridTest, BottomCellRowIsTheFlatBackgroundGrey)
{
    set_all_levels(0);
    draw_light_grid(image);
    // Rows 296 to 303 are the last cell row, between node rows 37 and 38. Both hold 0.35 * 0.999 =
    // 0.34965, which is about 22914 in 1 / 65536 units, and 22914 / 256 gives level 89.
    for (int32_t y = 296; y < 304; ++y)
        for (int32_t x = 0; x < GRID_IMAGE_WIDTH; ++x) ASSERT_EQ(pixel(x, y), 89u * 0x01010101u) << x << "," << y;
}

TEST_F(LightGridTest, UpdatePlacesTheBlobsFromThePhaseBeforeItsStep)
{
    *light_phase_state() = 0.0f;
    // An elapsed value of 1000 advances the phase by 1, but positions and offset use the phase of
    // 0 from before the step. Blob b works with t = phase + b, so blob 0 has t = 0 and strength
    // 0.5 * (0.8 + 0.4) = 0.6.
    update_light_blobs(1, 1, 1000.0f);
    EXPECT_FLOAT_EQ(*light_phase_state(), 1.0f);
    EXPECT_FLOAT_EQ(*logo_offset_state(), 174.0f);
    const LightBlob* blobs = light_blob_table();
    EXPECT_FLOAT_EQ(blobs[0].x, 14.5f);
    EXPECT_FLOAT_EQ(blobs[0].y, -2.5f);
    EXPECT_FLOAT_EQ(blobs[0].strength, 0.6f);
    EXPECT_EQ(blobs[0].glows, 1);
    EXPECT_FLOAT_EQ(blobs[0].radius, 3.5f);
    // t = 3: b = 0.8 + 0.4 cos 3 = 0.404, a dim blob.
    EXPECT_FLOAT_EQ(blobs[3].x, static_cast<float>(14.5 + 15 * std::sin(3.0)));
    EXPECT_FLOAT_EQ(blobs[3].y, 3.5f);
    EXPECT_EQ(blobs[3].glows, 0);
    EXPECT_FLOAT_EQ(blobs[3].strength, static_cast<float>(0.5 * (0.8 + 0.4 * std::cos(3.0))));
    EXPECT_FLOAT_EQ(blobs[39].y, 75.5f);

    // With no time elapsed the phase stays at 1, and this call shows the positions that belong to
    // it. The offset (sin(phase / 10) + 1) * 174 runs between 0 and 348.
    update_light_blobs(1, 1, 0.0f);
    EXPECT_FLOAT_EQ(*light_phase_state(), 1.0f);
    EXPECT_FLOAT_EQ(*logo_offset_state(), static_cast<float>((std::sin(0.1) + 1) * 174));
    EXPECT_FLOAT_EQ(blobs[0].x, static_cast<float>(14.5 + 15 * std::sin(1.0)));
}

// Cells whose four corners are set; the listed pixels of the cell's top row.
TEST_F(LightGridTest, CellRowsStepInSixteenSixteenWithTruncatingDivision)
{
    struct Case {
        float tl, tr, bl, br;
        int32_t row;
        uint32_t levels[8];
    };
    // Corner values become 1 / 65536 units, and a pixel's level is the high byte of the low
    // sixteen bits. In the second case the step is 4096 / 8 = 512, so pixel k has 512 * (k + 1)
    // and level 2 * (k + 1).
    const Case cases[] = {
        {0.5f, 0.5f, 0.5f, 0.5f, 0, {128, 128, 128, 128, 128, 128, 128, 128}},
        // One step in from the left corner, the eighth pixel on the right one.
        {0.0f, 4096 / 65536.0f, 0.0f, 4096 / 65536.0f, 0, {2, 4, 6, 8, 10, 12, 14, 16}},
        // s = -4097 / 8 truncates to -512: the last pixel is 1 / 256 above 0, not -7 (which would be 255).
        {4097 / 65536.0f, 0.0f, 4097 / 65536.0f, 0.0f, 0, {14, 12, 10, 8, 6, 4, 2, 0}},
        // dP = (0 - 0x8000) / 8 per row; at row 4 the left corner is halfway down.
        {0.5f, 0.5f, 0.0f, 0.5f, 4, {72, 80, 88, 96, 104, 112, 120, 128}},
        // A step of -4097 / 8 = -512 per row, not -513: row 7 is at 513 (level 2), not 506 (level 1).
        {4097 / 65536.0f, 4097 / 65536.0f, 0.0f, 0.0f, 7, {2, 2, 2, 2, 2, 2, 2, 2}},
    };
    LightGrid* grid = light_grid_create(50, 38);
    ASSERT_NE(grid, nullptr);
    for (const Case& c : cases) {
        grid->values[0] = c.tl;
        grid->values[1] = c.tr;
        // A grid of 50 cells has 51 nodes per row, so indices 51 and 52 lie directly below 0 and
        // 1. Together they bound the first cell, the only one looked at.
        grid->values[51] = c.bl;
        grid->values[52] = c.br;
        render_grid_grey(grid, image->pixels);
        for (int32_t k = 0; k < 8; ++k) EXPECT_EQ(pixel(k, c.row), c.levels[k] * 0x01010101u) << c.tl << " " << k;
    }
    std::free(grid->values);
    std::free(grid);
}

TEST_F(LightGridTest, GlowAddsPerChannelAndLeavesLevelZeroAlone)
{
    struct Case {
        float value;  // every node
        uint32_t before, after;
    };
    // The value 0.004 is about 262 in 1 / 65536 units, so its level is 1. For 0.5 the level is
    // 0x80: 0xA0 and 0x80 saturate to 0xFF, while 0x10 becomes 0x90.
    const Case cases[] = {
        {0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu},  // level 0: untouched, top byte too
        {0.0f, 0x80102030u, 0x80102030u},
        {0.004f, 0xFFFFFFFFu, 0x00FFFFFFu},  // level 1 on white: still white, top byte cleared
        {0.004f, 0x80102030u, 0x00112131u},
        {0.004f, 0x00FE00FFu, 0x00FF01FFu},
        {0.5f, 0x00A01080u, 0x00FF90FFu},
    };
    LightGrid* grid = light_grid_create(50, 38);
    ASSERT_NE(grid, nullptr);
    for (const Case& c : cases) {
        for (int32_t k = 0; k < NODE_COUNT; ++k) grid->values[k] = c.value;
        // The glow adds to what the image holds, so each case has to start from a fresh fill.
        for (int32_t k = 0; k < PIXEL_COUNT; ++k) image->pixels[k] = c.before;
        render_grid_glow(grid, image->pixels);
        for (int32_t k = 0; k < PIXEL_COUNT; ++k) ASSERT_EQ(image->pixels[k], c.after) << c.value << " " << k;
    }
    std::free(grid->values);
    std::free(grid);
}

// The effects on either lane set against the plain grid, over random states and the show's own course.
class LightGridAgainstPlain : public LightGridTest, public OnLanes {
protected:
    void SetUp() override
    {
        // The base fixture comes first because GoogleTest runs TearDown even after a skip, and
        // TearDown frees the image and restores the saved tables.
        LightGridTest::SetUp();
        if (!set_up_lanes()) GTEST_SKIP() << "no AVX2 in this build or on this processor";
    }

    void TearDown() override
    {
        tear_down_lanes();
        LightGridTest::TearDown();
    }

    // Both passes are compared bit for bit with the reference, grey first and glow on top of it. A
    // failed ASSERT returns from this helper only, so a calling loop goes on to its next state.
    void expect_both_passes_match(const char* what)
    {
        std::vector<float> values(NODE_COUNT);
        std::vector<uint32_t> expected(PIXEL_COUNT);
        float offset = *logo_offset_state();
        reference_grid_nodes(light_blob_table(), logo_level_table(), offset, 0, values.data());
        reference_render_grid(values.data(), expected.data(), 0);
        ASSERT_EQ(draw_light_grid(image), image);
        for (int32_t k = 0; k < NODE_COUNT; ++k) ASSERT_EQ(light_grid_state()->values[k], values[k]) << what << " grey node " << k;
        ASSERT_EQ(std::memcmp(image->pixels, expected.data(), PIXEL_COUNT * 4), 0) << what << " grey image";

        // After the grey pass the four bytes of a pixel are equal. Changing each seventh pixel
        // gives the glow unequal channels and non-zero top bytes to work on; the product wraps
        // modulo 2^32, and k = 0 changes nothing.
        for (int32_t k = 0; k < PIXEL_COUNT; k += 7) image->pixels[k] ^= 0x5A3C961Eu * static_cast<uint32_t>(k);
        std::memcpy(expected.data(), image->pixels, PIXEL_COUNT * 4);
        reference_grid_nodes(light_blob_table(), logo_level_table(), offset, 1, values.data());
        reference_render_grid(values.data(), expected.data(), 1);
        ASSERT_EQ(add_light_glow(image), image);
        for (int32_t k = 0; k < NODE_COUNT; ++k) ASSERT_EQ(light_grid_state()->values[k], values[k]) << what << " glow node " << k;
        ASSERT_EQ(std::memcmp(image->pixels, expected.data(), PIXEL_COUNT * 4), 0) << what << " glow image";
    }
};

TEST_P(LightGridAgainstPlain, RandomBlobsLevelsAndOffsets)
{
    std::mt19937 random(1234);
    // Columns run 6 past the nodes 0 to 50 on both sides and rows about as far past 0 to 38, so
    // blobs also straddle or miss the edges.
    std::uniform_real_distribution<float> column(-6.0f, 56.0f), row(-6.0f, 45.0f), radius(0.5f, 8.0f),
        strength(0.0f, 1.5f), offset(0.0f, 348.0f);
    for (int32_t trial = 0; trial < 40; ++trial) {
        for (int32_t k = 0; k < LEVEL_COUNT; ++k) logo_level_table()[k] = static_cast<uint8_t>(random() % 242);
        for (int32_t b = 0; b < LIGHT_BLOB_COUNT; ++b) {
            // Some blobs on whole nodes and whole radii, where the edge cases lie.
            bool whole = random() % 4 == 0;
            // A radius is at least 0.5 and std::round takes halves away from zero, so a rounded
            // radius is at least 1 and never 0.
            light_blob_table()[b] = LightBlob{whole ? std::round(column(random)) : column(random),
                                              whole ? std::round(row(random)) : row(random),
                                              whole ? std::round(radius(random)) : radius(random), strength(random),
                                              static_cast<int32_t>(random() % 2)};
        }
        *logo_offset_state() = trial == 0 ? 348.0f : (trial == 1 ? 0.0f : offset(random));
        // Trials 0 and 1 pin the offset to its two ends, 348 and 0, which random draws would
        // hardly hit.
        expect_both_passes_match("random");
    }
}

// Node values the blobs never give (negative, above 1, steep from node to node) straight into the
// two cell renderers: each cell's steps times 1 to 8 (one product in wasm) against the plain cells.
TEST_P(LightGridAgainstPlain, CellsOfRandomNodesMatchThePlainCells)
{
    std::mt19937 random(4321);
    std::uniform_real_distribution<float> usual(0.0f, 0.999f), wide(-4.0f, 4.0f);
    LightGrid* grid = light_grid_create(50, 38);
    ASSERT_NE(grid, nullptr);
    std::vector<uint32_t> expected(PIXEL_COUNT);
    for (int32_t trial = 0; trial < 16; ++trial) {
        for (int32_t k = 0; k < NODE_COUNT; ++k) {
            const uint32_t kind = random() % 8;
            // Whole steps of 1 / 256 and of 8 / 65536 land on the cells' rounding and division edges.
            grid->values[k] = kind == 0   ? 0.0f
                              : kind == 1 ? static_cast<float>(random() % 256) / 256.0f
                              : kind == 2 ? static_cast<float>(static_cast<int32_t>(random() % 8192) - 4096) * 8.0f / 65536.0f
                              : trial % 2 ? wide(random)
                                          : usual(random);
        }
        for (int32_t glow = 0; glow < 2; ++glow) {
            for (int32_t k = 0; k < PIXEL_COUNT; ++k) image->pixels[k] = static_cast<uint32_t>(random());
            std::memcpy(expected.data(), image->pixels, PIXEL_COUNT * 4);
            reference_render_grid(grid->values, expected.data(), glow);
            if (glow) render_grid_glow(grid, image->pixels);
            else render_grid_grey(grid, image->pixels);
            ASSERT_EQ(std::memcmp(image->pixels, expected.data(), PIXEL_COUNT * 4), 0) << "trial " << trial << " glow " << glow;
        }
    }
    std::free(grid->values);
    std::free(grid);
}

TEST_P(LightGridAgainstPlain, TheShowsOwnCourse)
{
    *light_phase_state() = 0.0f;
    // The elapsed times add up to 700 + 119 * 531 = 63889, a phase of about 63.9. A tenth of that
    // passes 2 pi, so the offset makes a full swing.
    for (int32_t frame = 0; frame < 120; ++frame) {
        update_light_blobs(1, 1, frame == 0 ? 700.0f : 531.0f);
        expect_both_passes_match("course");
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, LightGridAgainstPlain, testing::ValuesIn(BOTH_LANES), lanes_name);

}  // namespace
