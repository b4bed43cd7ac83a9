// playback_intro_envelope_test.cpp -- the volume envelope, tick by tick: interpolation between points, the
// last point, sustain until key off, loops, a first point after tick 0, and point values out of range.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "music/playback_intro.h"

namespace {

struct Envelope {
    std::vector<EnvelopePoint> points;
    uint8_t type = ENV_ON;
    uint8_t sustain = 0;
    uint8_t loop_start = 0;
    uint8_t loop_end = 0;
};

// Steps the envelope ticks times from a fresh reset, returning env_volume after each tick.
std::vector<int32_t> run(SongChannel* ch, const Envelope& e, int32_t ticks)
{
    std::vector<int32_t> out;
    for (int32_t k = 0; k < ticks; ++k) {
        if (!ch->env_done) {
            step_envelope(ch, e.points.data(), static_cast<int32_t>(e.points.size()), e.type, e.sustain,
                          e.loop_start, e.loop_end, volume_envelope_state(ch), UPDATE_VOLUME);
        }
        out.push_back(ch->env_volume);
    }
    return out;
}

SongChannel fresh_channel()
{
    SongChannel ch{};
    Sample sample{};
    reset_channel(&ch, &sample);
    return ch;
}

TEST(ChannelEnvelope, InterpolatesBetweenPointsAndEndsAtTheLast)
{
    SongChannel ch = fresh_channel();
    const Envelope e{{{0, 16}, {40, 64}, {100, 64}}};
    const std::vector<int32_t> out = run(&ch, e, 101);
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(ch.env_point, 2);
    EXPECT_EQ(out[1], 17);
    EXPECT_EQ(out[39], 62);
    for (int32_t k = 40; k <= 100; ++k) {
        ASSERT_EQ(out[k], 64) << "tick " << k;
    }
    EXPECT_EQ(ch.env_done, 1);
    EXPECT_EQ(ch.env_tick, 100) << "the last point does not advance the tick";
}

TEST(ChannelEnvelope, FirstSegmentDelta)
{
    SongChannel ch = fresh_channel();
    const Envelope e{{{0, 16}, {40, 64}, {100, 64}}};
    run(&ch, e, 1);
    EXPECT_EQ(ch.env_delta, 48 * 65536 / 40);
    EXPECT_EQ(ch.update_flags & UPDATE_VOLUME, UPDATE_VOLUME);
}

TEST(ChannelEnvelope, HoldsAtTheSustainPointUntilKeyOff)
{
    SongChannel ch = fresh_channel();
    const Envelope e{{{0, 64}, {10, 32}, {20, 0}}, ENV_ON | ENV_SUSTAIN, 1};
    std::vector<int32_t> out = run(&ch, e, 50);
    EXPECT_EQ(out[5], 48);
    for (int32_t k = 10; k < 50; ++k) {
        ASSERT_EQ(out[k], 32) << "tick " << k;
    }
    EXPECT_EQ(ch.env_done, 0);
    ch.key_off = 1;
    out = run(&ch, e, 11);
    EXPECT_EQ(out[0], 32) << "on from the sustain point after key off";
    EXPECT_EQ(out[1], 28);
    EXPECT_EQ(out[10], 0);
    EXPECT_EQ(ch.env_done, 1);
}

TEST(ChannelEnvelope, LoopReturnsToItsStartAndNeverReachesLaterPoints)
{
    SongChannel ch = fresh_channel();
    const Envelope e{{{0, 0}, {4, 40}, {8, 20}, {12, 64}}, ENV_ON | ENV_LOOP, 0, 0, 2};
    const std::vector<int32_t> out = run(&ch, e, 200);
    for (int32_t k = 0; k < 200; ++k) {
        ASSERT_LE(out[k], 40) << "tick " << k;
        ASSERT_EQ(out[k], out[k % 8]) << "tick " << k;
    }
    EXPECT_EQ(out[4], 40);
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(ch.env_done, 0);
}

TEST(ChannelEnvelope, FirstPointAfterTickZeroKeepsThePreviousValue)
{
    SongChannel ch{};
    ch.env_value = 30 << 16;  // left from an earlier note
    Sample sample{};
    reset_channel(&ch, &sample);
    const Envelope e{{{5, 40}, {10, 20}}};
    const std::vector<int32_t> out = run(&ch, e, 7);
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(out[k], 30) << "tick " << k;
    }
    EXPECT_EQ(out[5], 40);
    EXPECT_EQ(out[6], 36);
}

TEST(ChannelEnvelope, PointValuesBeyondTheRangeCountAs64)
{
    SongChannel ch = fresh_channel();
    const Envelope e{{{0, 60000}, {1, 0}, {2, 65535}}};
    const std::vector<int32_t> out = run(&ch, e, 3);
    EXPECT_EQ(out[0], 64);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 64);
}

TEST(ChannelEnvelope, ResetStartsAFreshEnvelope)
{
    SongChannel ch{};
    ch.env_point = 3;
    ch.env_tick = 77;
    ch.env_done = 1;
    ch.env_volume = 5;
    ch.key_off = 1;
    ch.fadeout_volume = 10;
    ch.vibrato_pos = -9;
    ch.env_value = 1234;
    Sample sample{};
    sample.volume = 40;
    sample.pan = 200;
    reset_channel(&ch, &sample);
    EXPECT_EQ(ch.volume, 40);
    EXPECT_EQ(ch.pan, 200);
    EXPECT_EQ(ch.env_point, 0);
    EXPECT_EQ(ch.env_tick, 0);
    EXPECT_EQ(ch.env_done, 0);
    EXPECT_EQ(ch.env_volume, 64);
    EXPECT_EQ(ch.env_value, 1234);
    EXPECT_EQ(ch.key_off, 0);
    EXPECT_EQ(ch.fadeout_volume, 65536);
    EXPECT_EQ(ch.pan_env_volume, 32);
    EXPECT_EQ(ch.vibrato_pos, 0);
    EXPECT_EQ(ch.update_flags, UPDATE_VOLUME | UPDATE_PAN);
}

}  // namespace
