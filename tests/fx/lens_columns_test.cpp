// lens_columns_test.cpp -- the lens columns: balls, outlines, refraction, alternation and bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fx/image.h"
#include "fx/lens_columns.h"
#include "support/lanes.h"
#include "support/lens_reference.h"

namespace {

// This is 255 halved 16 times, about 0.0039: what the bisection returns when each probe lies
// outside the field. It rounds to 0, so such a row shows no lens.
constexpr float NO_FIELD_WIDTH = 255.0f / 65536;

// An image inside a larger buffer whose guard rows above and below must stay untouched.
struct GuardedImage {
    static constexpr int32_t GUARD_ROWS = 4;
    static constexpr uint32_t GUARD = 0xC0FFEE11u;
    std::vector<uint32_t> buffer;
    Image image;

    // The image points into this object's own buffer, so a copy of the struct would still refer to
    // the original's pixels. Equal sizes and seeds give equal contents, which the tests use to
    // start a destination and its expected twin alike.
    GuardedImage(int32_t width, int32_t height, uint32_t seed)
        : buffer(static_cast<size_t>(width) * (height + 2 * GUARD_ROWS), GUARD)
    {
        image = Image{buffer.data() + width * GUARD_ROWS, width, height, width * 4};
        std::mt19937 random(seed);
        for (int32_t k = 0; k < width * height; ++k) image.pixels[k] = random();
    }
    // One index checks both ends: k counts up from the first word and down from the last. For a
    // width of 400 that is 1600 words above the image and 1600 below.
    bool guards_intact() const
    {
        size_t guard_words = static_cast<size_t>(image.width) * GUARD_ROWS;
        for (size_t k = 0; k < guard_words; ++k)
            if (buffer[k] != GUARD || buffer[buffer.size() - 1 - k] != GUARD) return false;
        return true;
    }
    uint32_t at(int32_t x, int32_t y) const { return image.pixels[y * image.width + x]; }
};

// Each image steps by its own width, but only the first 400 pixels of a row are compared. Wider
// images need another check.
bool same_rows(const Image& a, const Image& b, int32_t rows)
{
    for (int32_t y = 0; y < rows; ++y)
        if (std::memcmp(a.pixels + y * a.width, b.pixels + y * b.width, 400 * 4) != 0) return false;
    return true;
}

// A random 400 x 304 picture refracted into a random 400 x 300 one and by the plain columns: the
// same pixels, and the guard rows around the picture untouched.
testing::AssertionResult refracts_as_the_plain_one(int32_t centre, const float* widths, uint32_t tint,
                                                   uint32_t source_seed, uint32_t destination_seed)
{
    GuardedImage source(400, 304, source_seed);
    GuardedImage destination(400, 300, destination_seed);
    GuardedImage expected(400, 300, destination_seed);
    refract_lens_column(centre, widths, &source.image, &destination.image, tint);
    reference_refract(centre, widths, &source.image, &expected.image, tint);
    if (!destination.guards_intact()) return testing::AssertionFailure() << "a guard row was written";
    if (destination.buffer != expected.buffer) return testing::AssertionFailure() << "not the plain columns' pixels";
    return testing::AssertionSuccess();
}

// Saves and restores the columns and the shared state around each test; turns start at -1.
class LensColumnsTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A spare image that is already set means the columns were initialised by an earlier
        // suite, so initialisation is not repeated.
        if (!*lens_spare_state()) {
            ASSERT_EQ(init_lens_columns(), 1);
        }
    }

    void SetUp() override
    {
        for (int32_t c = 0; c < 2; ++c) {
            // The row widths are copied by value, apart from the struct, because the tests
            // overwrite them in place.
            saved[c] = *lens_column(c);
            saved_widths[c].assign(lens_column(c)->row_width, lens_column(c)->row_width + LENS_WIDTH_ROWS);
        }
        // The flag is then set to 1 so that update_lens_column keeps the balls a test has placed;
        // with 0 it would replace them at random. A turn of -1 makes the next update or apply work
        // on column 0.
        saved_ready = *lens_particles_ready_state();
        saved_random = *lens_random_state();
        saved_spare = *lens_spare_state();
        *lens_update_turn_state() = -1;
        *lens_apply_turn_state() = -1;
        *lens_particles_ready_state() = 1;
    }

    void TearDown() override
    {
        for (int32_t c = 0; c < 2; ++c) {
            float* widths = lens_column(c)->row_width;
            *lens_column(c) = saved[c];
            std::memcpy(widths, saved_widths[c].data(), LENS_WIDTH_ROWS * sizeof(float));
        }
        *lens_particles_ready_state() = saved_ready;
        *lens_random_state() = saved_random;
        *lens_spare_state() = saved_spare;
        *lens_update_turn_state() = -1;
        *lens_apply_turn_state() = -1;
    }

    // The strength given here lasts only until the column's next update, which works it out again
    // from weight and position. A test that wants no field has to pass weight 0 as well.
    static void set_balls(int32_t c, float y, float speed, float weight, float strength)
    {
        LensColumn* column = lens_column(c);
        for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
            column->particle_y[j] = y;
            column->particle_speed[j] = speed;
            column->particle_weight[j] = weight;
            column->particle_strength[j] = strength;
        }
    }

    LensColumn saved[2];
    std::vector<float> saved_widths[2];
    int32_t saved_ready = 0;
    uint32_t saved_random = 1;
    Image* saved_spare = nullptr;
};

// The columns on either lane set against the plain ones.
class LensAgainstPlain : public LensColumnsTest, public OnLanes {
protected:
    void SetUp() override
    {
        // The base fixture saves the shared state before a possible skip, since TearDown runs
        // after a skip too and writes that state back.
        LensColumnsTest::SetUp();
        if (!set_up_lanes()) GTEST_SKIP() << "no AVX2 in this build or on this processor";
    }

    void TearDown() override
    {
        tear_down_lanes();
        LensColumnsTest::TearDown();
    }
};

TEST_F(LensColumnsTest, InitialisedColumnsHaveTheirCentresAndTints)
{
    EXPECT_EQ(lens_column(0)->centre_x, 100);
    EXPECT_EQ(lens_column(0)->tint, 0xff102080u);
    EXPECT_EQ(lens_column(1)->centre_x, 132);
    EXPECT_EQ(lens_column(1)->tint, 0xff802010u);
    // This has to be an ASSERT, because the next two lines dereference the pointer.
    ASSERT_NE(*lens_spare_state(), nullptr);
    EXPECT_EQ((*lens_spare_state())->width, 400);
    EXPECT_EQ((*lens_spare_state())->height, 300);
}

TEST_F(LensColumnsTest, RandomValuesAreFifteenBitsFromAFixedStart)
{
    *lens_random_state() = 1;
    const int32_t first[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int32_t value : first) EXPECT_EQ(lens_random(), value);
    int32_t highest = 0;
    // The top value, 32767, has to turn up, so scaling by 1 / 32767 covers 0 to 1 with both ends
    // included. The tests below predict speeds and weights with that scale.
    for (int32_t k = 0; k < 100000; ++k) {
        int32_t value = lens_random();
        ASSERT_GE(value, 0);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(highest, 32767);
}

TEST_F(LensColumnsTest, HalfWidthIsTheInnermostProbeOutsideTheField)
{
    struct Case {
        int32_t distance;
        float strength;
        double edge;  // where the mean field of the 32 balls falls to 0.5
    };
    // A ball adds strength / distance, and the mean over 32 balls is 0.5 where the sum is 16. One
    // ball of 64 thus has its edge at distance 64 / 16 = 4, and 3 rows away the half-width is
    // sqrt(4 * 4 - 3 * 3) = sqrt(7).
    const Case cases[] = {
        {0, 64.0f, 4.0},  // one ball of 64: R = 4
        {0, 128.0f, 8.0},
        {3, 64.0f, std::sqrt(7.0)},
        {100, 64.0f, 0.0},  // never reaches 0.5: the smallest probe
        {0, 1e9f, 255.0},  // every probe inside: 255
    };
    for (const Case& c : cases) {
        int32_t distances[LENS_BALL_COUNT] = {};
        float strengths[LENS_BALL_COUNT] = {};
        distances[5] = c.distance;
        strengths[5] = c.strength;
        float width = lens_half_width(LENS_BISECTION_STEPS, distances, strengths, LENS_BALL_COUNT);
        if (c.edge == 255.0) {
            EXPECT_EQ(width, 255.0f);
        } else if (c.edge == 0.0) {
            EXPECT_EQ(width, NO_FIELD_WIDTH);
        } else {
            EXPECT_GT(width, c.edge) << c.strength;
            // The result is the outer end of the last interval, so it lies just above the edge.
            // The interval is 255 / 65536 = 0.0039 wide by then, hence the margin of 0.004.
            EXPECT_LT(width, c.edge + 0.004) << c.strength;
        }
    }
    int32_t distances[LENS_BALL_COUNT] = {};
    float strengths[LENS_BALL_COUNT] = {};
    strengths[0] = 64.0f;
    // An end slightly above 4 still has to round to 4, the half-width in whole pixels.
    EXPECT_EQ(std::lrintf(lens_half_width(LENS_BISECTION_STEPS, distances, strengths, LENS_BALL_COUNT)), 4);
}

TEST_F(LensColumnsTest, AllStrengthsZeroCopyThePicture)
{
    set_balls(0, 150.0f, 0.0f, 0.0f, 0.0f);
    set_balls(1, 150.0f, 0.0f, 0.0f, 0.0f);
    // Updates take turns: the first call handles column A and the second column B.
    update_lens_column(1, 1, 10.0f);
    update_lens_column(1, 1, 10.0f);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t r = 0; r < LENS_WIDTH_ROWS; ++r) ASSERT_EQ(lens_column(c)->row_width[r], NO_FIELD_WIDTH) << r;
    GuardedImage frame(400, 304, 7);
    // The copy covers the guards and rows 300 to 303 too, so the last check also proves that the
    // pair of calls wrote nothing there.
    std::vector<uint32_t> before(frame.buffer);
    Image* first = apply_lens_column(&frame.image);
    EXPECT_TRUE(same_rows(*first, frame.image, 300));
    EXPECT_EQ(apply_lens_column(first), &frame.image);
    EXPECT_EQ(frame.buffer, before);
}

TEST_F(LensColumnsTest, FirstCallPlacesBothColumnsBeforeMovingColumnA)
{
    *lens_particles_ready_state() = 0;
    *lens_random_state() = 99;
    // The indices are the column, then 0 for row, 1 for speed and 2 for weight, then the ball.
    float expected[2][3][LENS_BALL_COUNT];
    for (int32_t i = 0; i < LENS_BALL_COUNT; ++i) {
        // The draws come from one shared sequence, so their order matters: for each ball, A's row,
        // speed and weight come before B's. Filling one column completely before the other would
        // give different numbers. Rows are whole, 0 to 299, speeds run from 0 to 0.5 and weights
        // from 30 to 70.
        for (int32_t c = 0; c < 2; ++c) {
            expected[c][0][i] = static_cast<float>(lens_random() % 300);
            expected[c][1][i] = lens_random() * (1.0f / 32767) * 0.5f;
            expected[c][2][i] = lens_random() * (1.0f / 32767) * 40 + 30;
        }
    }
    *lens_random_state() = 99;
    update_lens_column(1, 1, 1.0f);
    EXPECT_EQ(*lens_particles_ready_state(), 1);
    for (int32_t i = 0; i < LENS_BALL_COUNT; ++i) {
        EXPECT_EQ(lens_column(0)->particle_y[i], expected[0][0][i] + 1.0f * expected[0][1][i]) << i;
        EXPECT_EQ(lens_column(0)->particle_speed[i], expected[0][1][i]) << i;
        EXPECT_EQ(lens_column(0)->particle_weight[i], expected[0][2][i]) << i;
        // After one step of at most 0.5 a ball is no lower than 299.5. Fading starts below row
        // 300, so the strength equals the full weight.
        EXPECT_EQ(lens_column(0)->particle_strength[i], expected[0][2][i]) << i;
        EXPECT_EQ(lens_column(1)->particle_y[i], expected[1][0][i]) << i;
        EXPECT_EQ(lens_column(1)->particle_weight[i], expected[1][2][i]) << i;
        // Column B has its balls but no strengths yet; those appear only with its own update.
        EXPECT_EQ(lens_column(1)->particle_strength[i], 0.0f) << i;
    }
    EXPECT_EQ(*lens_update_turn_state(), 0);
    // The second call moves B from the rows drawn in the first one. A second placement would draw
    // new values and break the comparison.
    update_lens_column(1, 1, 1.0f);
    EXPECT_EQ(*lens_update_turn_state(), -1);
    for (int32_t i = 0; i < LENS_BALL_COUNT; ++i)
        EXPECT_EQ(lens_column(1)->particle_y[i], expected[1][0][i] + 1.0f * expected[1][1][i]) << i;
}

TEST_F(LensColumnsTest, NoElapsedTimeStillRecomputesTheOutline)
{
    LensColumn* column = lens_column(0);
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
        column->particle_y[j] = static_cast<float>(j * 9);
        column->particle_speed[j] = 0.25f;
        column->particle_weight[j] = 50.0f;
    }
    // A half-width is not negative, so a row still at -1 afterwards would show that the outline
    // was not recomputed.
    for (int32_t r = 0; r < LENS_WIDTH_ROWS; ++r) column->row_width[r] = -1.0f;
    update_lens_column(1, 1, 0.0f);
    for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) EXPECT_EQ(column->particle_y[j], static_cast<float>(j * 9));
    int32_t distances[LENS_BALL_COUNT];
    for (int32_t r = 0; r < LENS_WIDTH_ROWS; ++r) {
        // The balls sit on whole rows, 0 to 279, so these distances are exact. The strengths used
        // next are those the update has just derived from weight 50.
        for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) distances[j] = std::abs(r - j * 9);
        ASSERT_EQ(column->row_width[r],
                  reference_half_width(LENS_BISECTION_STEPS, distances, column->particle_strength, LENS_BALL_COUNT))
            << r;
    }
}

TEST_F(LensColumnsTest, StrengthFadesAtBothEndsAndBallsAreRebornPast428)
{
    struct Case {
        float y, speed, elapsed;
        float y_after, strength_fraction;  // of the weight 64
    };
    // Above row 0 the strength is weight * (y + 128) / 128, and below row 300 it is weight * (428
    // - y) / 128. At 350 that leaves 78 / 128 and at -64 a half. Both fades reach 0 at the limits
    // -128 and 428, so a ball can jump from the bottom to the top without a visible change.
    const Case cases[] = {
        {100.0f, 0.5f, 10.0f, 105.0f, 1.0f},
        {340.0f, 0.5f, 20.0f, 350.0f, 78.0f / 128},
        {-100.0f, 0.25f, 144.0f, -64.0f, 0.5f},
        {-128.0f, 0.0f, 0.0f, -128.0f, 0.0f},
        {420.0f, 0.5f, 16.0f, 428.0f, 0.0f},  // at 428, not past it: faded to 0 but alive
        {427.9f, 0.5f, 1.0f, -128.0f, 0.0f},  // reborn in this very update
    };
    LensColumn* column = lens_column(0);
    for (const Case& c : cases) {
        set_balls(0, c.y, c.speed, 64.0f, 0.0f);
        *lens_random_state() = 5;
        // Ball 0 is the first to be reborn and takes the first draw, so seeding twice with 5
        // predicts its new weight. The turn has to go back to -1 after each update, or the next
        // case would move column B.
        float new_weight = lens_random() * (1.0f / 32767) * 40 + 30;
        *lens_random_state() = 5;
        update_lens_column(1, 1, c.elapsed);
        *lens_update_turn_state() = -1;
        EXPECT_FLOAT_EQ(column->particle_y[0], c.y_after) << c.y;
        EXPECT_FLOAT_EQ(column->particle_strength[0], 64.0f * c.strength_fraction) << c.y;
        EXPECT_EQ(column->particle_speed[0], c.speed) << c.y;
        // A rebirth is recognised by a ball that ends at -128 without having started there. It
        // gets a new weight but keeps its speed.
        EXPECT_EQ(column->particle_weight[0], c.y_after == -128.0f && c.y != -128.0f ? new_weight : 64.0f) << c.y;
    }
}

TEST_F(LensColumnsTest, SourceRowsFoldAtTheTopAndBottom)
{
    GuardedImage source(400, 300, 11);
    GuardedImage destination(400, 300, 12);
    std::vector<float> widths(LENS_WIDTH_ROWS, 0.0f);
    // R = 16 has an end point on the centre, where the depth is w and the row moves by 0.5 w dw.
    widths[0] = 16.0f;
    // The slope is widths[r + 1] - widths[r] = -0.375, so row 0 moves by 0.5 * 16 * -0.375 = -3,
    // and source row -3 is read as row 3.
    widths[1] = 15.625f;  // row 0 - 3
    widths[299] = 16.0f;
    // Row 299 needs the width of row 300 for its slope. Here that is 0.125, a shift of 0.5 * 16 *
    // 0.125 = 1, and source row 300 is read as row 0.
    widths[300] = 16.125f;  // row 299 + 1
    const uint32_t tint = 0xff102080u;
    refract_lens_column(100, widths.data(), &source.image, &destination.image, tint);
    // t = 16 + 32, b = 128 + 2 x 16.
    EXPECT_EQ(destination.at(100, 0), reference_lens_pixel(source.at(100, 3), tint, 48, 160));
    EXPECT_EQ(destination.at(100, 299), reference_lens_pixel(source.at(100, 0), tint, 48, 160));
    // If the two source rows were equal at this column, the checks above could not tell one fold
    // from the other.
    EXPECT_NE(source.at(100, 3), source.at(100, 0));
}

TEST_F(LensColumnsTest, TwoCallsSwapThroughTheSpareAndKeepRowsBelow300)
{
    GuardedImage frame(400, 304, 21);
    // These are rows 300 to 303 of the frame. The lenses cover 300 rows, so the marker has to
    // survive both calls.
    for (int32_t x = 0; x < 400 * 4; ++x) frame.image.pixels[300 * 400 + x] = 0xDEADBEEFu;
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t r = 0; r < LENS_WIDTH_ROWS; ++r) lens_column(c)->row_width[r] = 40.0f + r % 50;
    Image* spare = *lens_spare_state();
    // The second call writes into the frame, so the reference needs its own copy of the original
    // rows.
    std::vector<uint32_t> before(frame.image.pixels, frame.image.pixels + 400 * 300);
    // The call returns the image it drew into and keeps its argument as the new spare. A caller
    // has to go on with the returned image; after two calls the frame and the spare are back in
    // their old roles.
    Image* first = apply_lens_column(&frame.image);
    EXPECT_EQ(first, spare);
    EXPECT_EQ(*lens_spare_state(), &frame.image);
    EXPECT_EQ(*lens_apply_turn_state(), 0);
    Image* second = apply_lens_column(first);
    EXPECT_EQ(second, &frame.image);
    EXPECT_EQ(*lens_spare_state(), spare);
    EXPECT_EQ(*lens_apply_turn_state(), -1);
    for (int32_t x = 0; x < 400 * 4; ++x) ASSERT_EQ(frame.image.pixels[300 * 400 + x], 0xDEADBEEFu) << x;
    EXPECT_TRUE(frame.guards_intact());
    // Column A refracted the frame into the spare, column B the spare back into the frame.
    GuardedImage expected_a(400, 300, 0);
    GuardedImage expected_b(400, 300, 0);
    Image original{before.data(), 400, 300, 1600};
    reference_refract(100, lens_column(0)->row_width, &original, &expected_a.image, lens_column(0)->tint);
    reference_refract(132, lens_column(1)->row_width, &expected_a.image, &expected_b.image, lens_column(1)->tint);
    EXPECT_TRUE(same_rows(*spare, expected_a.image, 300));
    EXPECT_TRUE(same_rows(frame.image, expected_b.image, 300));
}

TEST_P(LensAgainstPlain, WidestOutlineStaysInsideTheImages)
{
    // Strengths far above the usual push every probe inside the field: the half-width is 255.
    set_balls(0, 150.0f, 0.0f, 1e7f, 0.0f);
    set_balls(1, 150.0f, 0.0f, 1e7f, 0.0f);
    update_lens_column(1, 1, 0.0f);
    update_lens_column(1, 1, 0.0f);
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t r = 0; r < LENS_WIDTH_ROWS; ++r) ASSERT_EQ(lens_column(c)->row_width[r], 255.0f);
    for (int32_t c = 0; c < 2; ++c) {
        const LensColumn* column = lens_column(c);
        GuardedImage source(400, 300, 31 + c);
        // The same seed as the expected image makes any pixel that both leave alone compare equal.
        GuardedImage destination(400, 300, 41);
        GuardedImage expected(400, 300, 41);
        refract_lens_column(column->centre_x, column->row_width, &source.image, &destination.image, column->tint);
        reference_refract(column->centre_x, column->row_width, &source.image, &expected.image, column->tint);
        EXPECT_TRUE(destination.guards_intact());
        EXPECT_TRUE(same_rows(destination.image, expected.image, 300));
        // R is limited to the centre: A's lens spans 0 to 199, B's 0 to 263; right of it is copied.
        int32_t right = column->centre_x * 2;
        for (int32_t y = 0; y < 300; y += 37) {
            for (int32_t x = right; x < 400; ++x) ASSERT_EQ(destination.at(x, y), source.at(x, y)) << x;
            // Column 0 and column right - 1 are the outermost lens pixels. The second check uses
            // the top byte, which is 0 in a refracted pixel, while copied pixels keep their random
            // one.
            EXPECT_NE(destination.at(0, y), source.at(0, y)) << y;
            EXPECT_EQ(destination.at(right - 1, y) >> 24, 0u) << y;
        }
    }
}

TEST_P(LensAgainstPlain, OutlinesMatchThePlainBisectionForRandomBalls)
{
    std::mt19937 random(77);
    std::uniform_real_distribution<float> row(-128.0f, 428.0f), strength(0.0f, 70.0f);
    std::vector<float> widths(LENS_WIDTH_ROWS);
    for (int32_t trial = 0; trial < 60; ++trial) {
        float ys[LENS_BALL_COUNT];
        float strengths[LENS_BALL_COUNT];
        for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
            ys[j] = trial % 5 == 0 ? std::round(row(random)) + 0.5f : row(random);
            strengths[j] = trial % 7 == 0 ? strength(random) * 1e4f : (random() % 5 == 0 ? 0.0f : strength(random));
        }
        // A negative strength, which the balls never have but the outline must still take as given.
        if (trial % 11 == 3) strengths[trial % LENS_BALL_COUNT] = -strength(random);
        compute_lens_row_widths(ys, strengths, widths.data());
        std::vector<float> searched(LENS_WIDTH_ROWS);
        search_lens_row_widths(ys, strengths, searched.data());
        ASSERT_EQ(searched, widths) << trial;
        int32_t distances[LENS_BALL_COUNT];
        for (int32_t r = 0; r < LENS_WIDTH_ROWS; ++r) {
            for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) distances[j] = std::abs(r - static_cast<int32_t>(std::nearbyint(ys[j])));
            ASSERT_EQ(widths[r], reference_half_width(LENS_BISECTION_STEPS, distances, strengths, LENS_BALL_COUNT))
                << trial << " row " << r;
            ASSERT_EQ(lens_half_width(LENS_BISECTION_STEPS, distances, strengths, LENS_BALL_COUNT), widths[r]);
        }
    }
}

TEST_P(LensAgainstPlain, RefractionMatchesThePlainOneForRandomOutlines)
{
    std::mt19937 random(78);
    std::vector<float> widths(LENS_WIDTH_ROWS);
    for (int32_t trial = 0; trial < 40; ++trial) {
        // Smooth outlines, jagged ones, and spikes to 255, with halves on the rounding edge.
        float w = static_cast<float>(random() % 120);
        for (int32_t r = 0; r < LENS_WIDTH_ROWS; ++r) {
            if (trial % 3 == 0) w = std::fabs(w + static_cast<float>(static_cast<int32_t>(random() % 9) - 4) * 0.73f);
            else if (trial % 3 == 1) w = static_cast<float>(random() % 512) / 2.0f;
            else w = random() % 10 == 0 ? 255.0f : static_cast<float>(random() % 4000) / 64.0f;
            widths[r] = std::fmin(w, 255.0f) * (random() % 8 == 0 ? -1.0f : 1.0f);
        }
        int32_t centre = trial % 2 == 0 ? 100 : 132;
        uint32_t tint = trial % 2 == 0 ? 0xff102080u : 0xff802010u;
        ASSERT_TRUE(refracts_as_the_plain_one(centre, widths.data(), tint, 100 + trial, 200 + trial)) << trial;
    }
}

// Outlines of random balls, at random centres (the lens's left or right end at the picture's edge,
// where the columns are held inside the row), with random tints: the wasm fetch takes a segment's
// pixels four lanes at a time, and pixel by pixel where a row folds at the top or bottom, which
// balls crowding there make common.
TEST_P(LensAgainstPlain, RefractionMatchesThePlainOneForRandomBallsAndCentres)
{
    std::mt19937 random(80);
    std::uniform_real_distribution<float> anywhere(-128.0f, 428.0f), near_top(-40.0f, 40.0f), near_bottom(260.0f, 340.0f),
        strength(0.0f, 70.0f);
    std::vector<float> widths(LENS_WIDTH_ROWS);
    for (int32_t trial = 0; trial < 32; ++trial) {
        float ys[LENS_BALL_COUNT];
        float strengths[LENS_BALL_COUNT];
        for (int32_t j = 0; j < LENS_BALL_COUNT; ++j) {
            const int32_t place = (trial + j) % 3;
            ys[j] = trial % 4 == 0 ? anywhere(random) : (place == 0 ? near_top(random) : place == 1 ? near_bottom(random) : anywhere(random));
            strengths[j] = trial % 5 == 0 ? strength(random) * 3.0f : strength(random);
        }
        compute_lens_row_widths(ys, strengths, widths.data());
        const int32_t centres[] = {0, 1, 7, 100, 132, 200, 310, 393, 399, 400};
        const int32_t centre = trial % 3 == 0 ? static_cast<int32_t>(random() % 401) : centres[trial % 10];
        const uint32_t tint = static_cast<uint32_t>(random());
        ASSERT_TRUE(refracts_as_the_plain_one(centre, widths.data(), tint, 400 + trial, 500 + trial))
            << "trial " << trial << ", centre " << centre;
    }
}

TEST_P(LensAgainstPlain, OutlinesBeyondTheBallsReachOnAWidePicture)
{
    // Half-widths up to 650, more segments to a row than are worked out at once, with room for them.
    std::mt19937 random(79);
    std::vector<float> widths(LENS_WIDTH_ROWS);
    // The widths go from 0 to 650 in steps of a half. Around centre 700 they span 50 to 1350,
    // inside the 1400 columns.
    for (float& w : widths) w = static_cast<float>(random() % 1301) / 2.0f;
    GuardedImage source(1400, 304, 300);
    GuardedImage destination(1400, 300, 301);
    GuardedImage expected(1400, 300, 301);
    refract_lens_column(700, widths.data(), &source.image, &destination.image, 0xff802010u);
    reference_refract(700, widths.data(), &source.image, &expected.image, 0xff802010u);
    EXPECT_TRUE(destination.guards_intact());
    // Comparing whole buffers covers the full width, which same_rows would cut off at 400 pixels.
    EXPECT_EQ(destination.buffer, expected.buffer);
}

TEST_P(LensAgainstPlain, TheShowsOwnCourseMatchesThePlainColumns)
{
    *lens_particles_ready_state() = 0;
    GuardedImage frame(400, 304, 5);
    GuardedImage expected_spare(400, 300, 0);
    std::vector<uint32_t> expected(frame.buffer);
    Image expected_frame{expected.data() + 400 * GuardedImage::GUARD_ROWS, 400, 304, 1600};
    std::mt19937 random(9);
    for (int32_t frame_number = 0; frame_number < 200; ++frame_number) {
        float elapsed = frame_number == 0 ? 2000.0f : static_cast<float>(random() % 60);
        update_lens_column(1, 1, elapsed);
        update_lens_column(1, 1, elapsed);
        for (int32_t c = 0; c < 2; ++c) {
            const LensColumn* column = lens_column(c);
            // The wasm build's search gives every row's half-width as the bisection does.
            std::vector<float> searched(LENS_WIDTH_ROWS);
            search_lens_row_widths(column->particle_y, column->particle_strength, searched.data());
            ASSERT_TRUE(std::equal(searched.begin(), searched.end(), column->row_width)) << frame_number;
            int32_t distances[LENS_BALL_COUNT];
            for (int32_t r = 0; r < LENS_WIDTH_ROWS; r += 13) {
                for (int32_t j = 0; j < LENS_BALL_COUNT; ++j)
                    distances[j] = std::abs(r - static_cast<int32_t>(std::nearbyint(column->particle_y[j])));
                ASSERT_EQ(column->row_width[r], reference_half_width(LENS_BISECTION_STEPS, distances,
                                                                    column->particle_strength, LENS_BALL_COUNT));
            }
        }
        ASSERT_EQ(apply_lens_column(apply_lens_column(&frame.image)), &frame.image);
        reference_refract(100, lens_column(0)->row_width, &expected_frame, &expected_spare.image, lens_column(0)->tint);
        reference_refract(132, lens_column(1)->row_width, &expected_spare.image, &expected_frame, lens_column(1)->tint);
        ASSERT_EQ(frame.buffer, expected) << frame_number;
    }
}

// Each TEST_P of the suite runs once per entry of BOTH_LANES; the TEST_F cases above run once, on
// whatever lane is in force.
INSTANTIATE_TEST_SUITE_P(Lanes, LensAgainstPlain, testing::ValuesIn(BOTH_LANES), lanes_name);

}  // namespace
