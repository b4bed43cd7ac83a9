// mixer_voice_test.cpp -- the mixer on single voices: sample ends, interpolation, loop boundaries in
// exact 32.32 positions, volume ramps, and reads that must stay inside the sample.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/engine_fixture.h"

namespace {

constexpr uint64_t ONE = uint64_t{1} << 32;
constexpr float INV_255 = 1.0f / 255.0f;

class MixerVoice : public ::testing::Test {
protected:
    TestSong store{1, 6, 125, {0}};

    void SetUp() override { mixer_set_up(44100); }

    // Slot 0 playing sample at a 32.32 position and speed, at a steady volume on both sides.
    MixVoice* start(Sample* sample, uint64_t position, uint64_t speed, int32_t volume = 255, int32_t direction = 1)
    {
        MixVoice* v = &voices[0];
        v->sample = sample;
        v->position_int = static_cast<uint32_t>(position >> 32);
        v->position_frac = static_cast<uint32_t>(position);
        v->speed_int = static_cast<uint32_t>(speed >> 32);
        v->speed_frac = static_cast<uint32_t>(speed);
        v->direction = direction;
        v->left_volume = volume;
        v->right_volume = volume;
        v->level_left = volume * 256;
        v->level_right = volume * 256;
        v->ramp_frames = 0;
        return v;
    }

    static std::vector<float> mix(int32_t frames)
    {
        std::vector<float> out(static_cast<size_t>(2 * frames), 0.0f);
        mix_voices(out.data(), frames);
        return out;
    }

    static uint64_t position_of(const MixVoice* v) { return (uint64_t{v->position_int} << 32) | v->position_frac; }
};

TEST_F(MixerVoice, SampleWithoutLoopStopsAtItsEnd)
{
    Sample* s = store.add_sample({ramp_frames(16)});
    MixVoice* v = start(s, 10 * ONE, ONE);
    const std::vector<float> out = mix(100);
    for (int32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(out[2 * k], 1000.0f + 100.0f * k) << "frame " << k;
        EXPECT_EQ(out[2 * k + 1], 1000.0f + 100.0f * k) << "frame " << k;
    }
    for (int32_t k = 6; k < 100; ++k) {
        ASSERT_EQ(out[2 * k], 0.0f) << "frame " << k;
        ASSERT_EQ(out[2 * k + 1], 0.0f) << "frame " << k;
    }
    EXPECT_EQ(v->sample, nullptr);
    EXPECT_EQ(v->position_int, 0u);
    EXPECT_EQ(v->position_frac, 0u);
}

TEST_F(MixerVoice, HalfSpeedInterpolatesHalfway)
{
    Sample* s = store.add_sample({{0, 1000, 1000, 1000, 1000, 1000, 1000, 1000}});
    start(s, 0, ONE / 2, 51);  // gain 0.2
    const std::vector<float> out = mix(4);
    const float gain = 51.0f * INV_255;
    const float expected[] = {0.0f, 500.0f, 1000.0f, 1000.0f};
    for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(out[2 * k], expected[k] * gain) << "frame " << k;
    }
}

TEST_F(MixerVoice, MixAddsToWhatIsInTheBuffer)
{
    Sample* s = store.add_sample({std::vector<int16_t>(8, 1000)});
    start(s, 0, ONE);
    std::vector<float> out(8, 0.25f);
    mix_voices(out.data(), 4);
    for (float value : out) {
        EXPECT_EQ(value, 1000.25f);
    }
}

// One boundary crossing: the position after mixing the given frames, in exact 32.32.
struct BoundaryCase {
    const char* name;
    uint8_t loop_mode;
    uint64_t position;
    int32_t direction;
    int32_t frames;
    uint64_t expected_position;
    int32_t expected_direction;
};

class MixerBoundary : public MixerVoice, public ::testing::WithParamInterface<BoundaryCase> {};

TEST_P(MixerBoundary, PositionAfterTheBoundaryIsExact)
{
    const BoundaryCase& c = GetParam();
    Sample* s = store.add_sample({ramp_frames(160, 10), c.loop_mode, 100, 50});
    MixVoice* v = start(s, c.position, ONE, 255, c.direction);
    mix(c.frames);
    EXPECT_EQ(v->sample, s);
    EXPECT_EQ(v->position_int, static_cast<uint32_t>(c.expected_position >> 32));
    EXPECT_EQ(v->position_frac, static_cast<uint32_t>(c.expected_position));
    EXPECT_EQ(v->direction, c.expected_direction);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, MixerBoundary,
    ::testing::Values(
        // A quarter frame past the end continues a quarter frame past the start.
        BoundaryCase{"ForwardQuarterPastEnd", LOOP_FORWARD, 149 * ONE + ONE / 4, 1, 1, 100 * ONE + ONE / 4, 1},
        BoundaryCase{"ForwardThenOneMore", LOOP_FORWARD, 149 * ONE + ONE / 4, 1, 2, 101 * ONE + ONE / 4, 1},
        BoundaryCase{"ForwardTwoLoopsLater", LOOP_FORWARD, 100 * ONE, 1, 100, 100 * ONE, 1},
        // Reflected a quarter frame before the end, minus 2^-32, moving backward.
        BoundaryCase{"PingPongPastEnd", LOOP_PINGPONG, 149 * ONE + ONE / 4, 1, 1, 149 * ONE + 3 * ONE / 4 - 1, 2},
        // Exactly on the end: back from integer part 149 with fraction 0xFFFFFFFF.
        BoundaryCase{"PingPongExactlyOnEnd", LOOP_PINGPONG, 149 * ONE, 1, 1, 150 * ONE - 1, 2},
        // Half a frame before the start moving backward: half a frame after it, minus 2^-32.
        BoundaryCase{"PingPongBeforeStart", LOOP_PINGPONG, 100 * ONE + ONE / 2, 2, 1, 100 * ONE + ONE / 2 - 1, 1}),
    [](const ::testing::TestParamInfo<BoundaryCase>& info) { return std::string(info.param.name); });

TEST_F(MixerVoice, PingPongReadsBackwardAfterTheEnd)
{
    Sample* s = store.add_sample({ramp_frames(160, 10), LOOP_PINGPONG, 100, 50});
    start(s, 148 * ONE, ONE);
    const std::vector<float> out = mix(4);
    // 148, 149, then reflected: 150 - 2^-32 (next to the guard frame, equal to frame 149), 149 - 2^-32.
    EXPECT_EQ(out[0], 1480.0f);
    EXPECT_EQ(out[2], 1490.0f);
    EXPECT_EQ(out[4], 1490.0f);
    EXPECT_FLOAT_EQ(out[6], 1490.0f);
}

TEST_F(MixerVoice, RampUpFromTriggerReachesTheTargetAfterRampLength)
{
    Sample* s = store.add_sample({std::vector<int16_t>(400, 1000)});
    MixVoice* v = start(s, 0, ONE, 127);
    v->level_left = 0;
    v->level_right = 0;
    const std::vector<float> out = mix(200);
    const float step = 127.0f * INV_255 * (1.0f / 128.0f);
    float gain = 0.0f;
    for (int32_t k = 0; k < 128; ++k) {
        ASSERT_EQ(out[2 * k], 1000.0f * gain) << "frame " << k;
        ASSERT_EQ(out[2 * k + 1], 1000.0f * gain) << "frame " << k;
        ASSERT_NEAR(gain, 127.0f / 255.0f / 128.0f * k, 1e-6f);
        gain += step;
    }
    const float target = 1000.0f * (127.0f * INV_255);
    for (int32_t k = 128; k < 200; ++k) {
        ASSERT_EQ(out[2 * k], target) << "frame " << k;
        ASSERT_EQ(out[2 * k + 1], target) << "frame " << k;
    }
    EXPECT_EQ(v->ramp_frames, 0);
    EXPECT_EQ(v->level_left, 127 * 256);
    EXPECT_EQ(v->level_right, 127 * 256);
    EXPECT_EQ(v->step_left, 0.0f);
}

TEST_F(MixerVoice, RampMovesOnlyTheSideWhoseTargetChanged)
{
    Sample* s = store.add_sample({std::vector<int16_t>(400, 1000)});
    MixVoice* v = start(s, 0, ONE, 100);
    v->left_volume = 200;
    const std::vector<float> out = mix(150);
    const float right = 1000.0f * (100.0f * INV_255);
    for (int32_t k = 0; k < 150; ++k) {
        ASSERT_EQ(out[2 * k + 1], right) << "frame " << k;
    }
    EXPECT_EQ(out[0], 1000.0f * (100.0f * 256.0f * (1.0f / 256.0f) * INV_255));
    EXPECT_GT(out[2 * 64], out[0]);
    EXPECT_EQ(out[2 * 149], 1000.0f * (200.0f * INV_255));
    EXPECT_EQ(v->step_right, 0.0f);
}

TEST_F(MixerVoice, RampRunsOnAcrossSlicesAndLoopWraps)
{
    // The same ramp mixed in one call and in slices of 7 frames over a 5-frame loop ends at the
    // same level and position, and frames away from the slice joins get the same gains.
    Sample* s = store.add_sample({std::vector<int16_t>(20, 1000), LOOP_FORWARD, 10, 5});
    start(s, 0, ONE, 0);
    voices[0].left_volume = 255;
    voices[0].right_volume = 255;
    const std::vector<float> whole = mix(140);
    const MixVoice after_whole = voices[0];

    start(s, 0, ONE, 0);
    voices[0].left_volume = 255;
    voices[0].right_volume = 255;
    std::vector<float> sliced(280, 0.0f);
    for (int32_t k = 0; k < 140; k += 7) {
        mix_voices(sliced.data() + 2 * k, 7);
    }
    EXPECT_EQ(voices[0].level_left, after_whole.level_left);
    EXPECT_EQ(voices[0].ramp_frames, 0);
    EXPECT_EQ(position_of(&voices[0]), position_of(&after_whole));
    EXPECT_EQ(sliced[0], whole[0]);
    for (int32_t k = 0; k < 140; ++k) {
        ASSERT_NEAR(sliced[2 * k], whole[2 * k], 1.0f) << "frame " << k;
    }
    EXPECT_EQ(sliced[2 * 139], 1000.0f * (255.0f * INV_255));
}

TEST_F(MixerVoice, RampDownToSilenceThenZero)
{
    Sample* s = store.add_sample({std::vector<int16_t>(400, 1000), LOOP_FORWARD, 0, 400});
    MixVoice* v = start(s, 0, ONE, 127);
    v->left_volume = 0;
    v->right_volume = 0;
    const std::vector<float> out = mix(300);
    EXPECT_GT(out[2 * 127], 0.0f);
    for (int32_t k = 128; k < 300; ++k) {
        ASSERT_EQ(out[2 * k], 0.0f) << "frame " << k;
    }
    EXPECT_EQ(v->sample, s);
}

TEST_F(MixerVoice, RampLengthFollowsTheRate)
{
    mixer_set_up(22050);
    Sample* s = store.add_sample({std::vector<int16_t>(400, 1000)});
    MixVoice* v = start(s, 0, ONE, 255);
    v->level_left = 0;
    v->level_right = 0;
    const std::vector<float> out = mix(100);
    const float full = 1000.0f * (255.0f * INV_255);
    EXPECT_LT(out[2 * 63], full);
    EXPECT_EQ(out[2 * 64], full);
}

TEST_F(MixerVoice, EmptySampleStopsWithoutMixing)
{
    MixVoice* v = start(&empty_sample, 0, ONE);
    const std::vector<float> out = mix(10);
    for (float value : out) {
        EXPECT_EQ(value, 0.0f);
    }
    EXPECT_EQ(v->sample, nullptr);
}

TEST_F(MixerVoice, NoFramesOrNoOutputChangeNothing)
{
    Sample* s = store.add_sample({ramp_frames(16)});
    MixVoice* v = start(s, 3 * ONE, ONE);
    const MixVoice before = *v;
    std::vector<float> out(8, 0.0f);
    mix_voices(out.data(), 0);
    mix_voices(out.data(), -5);
    mix_voices(nullptr, 4);
    EXPECT_EQ(std::memcmp(&before, v, sizeof(MixVoice)), 0);
    for (float value : out) {
        EXPECT_EQ(value, 0.0f);
    }
}

TEST_F(MixerVoice, OnlySlotsBelow64AreMixed)
{
    Sample* s = store.add_sample({std::vector<int16_t>(16, 1000)});
    start(s, 0, ONE);
    voices[64] = voices[0];
    voices[0].sample = nullptr;
    const std::vector<float> out = mix(4);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(voices[64].position_int, 0u);
}

// A loop from frame 0 can leave the position a hair below it; frame 0 then stands in for the frame
// before the data.
TEST_F(MixerVoice, PingPongLoopFromFrameZeroNeverReadsBeforeTheData)
{
    Sample* s = store.add_sample({{700, 800, 900, 1000}, LOOP_PINGPONG, 0, 4});
    MixVoice* v = start(s, ONE, ONE, 255, 2);
    const std::vector<float> out = mix(2);
    EXPECT_EQ(out[0], 800.0f);
    EXPECT_EQ(out[2], 700.0f);  // at 0 - 2^-32, moving forward again
    EXPECT_EQ(v->direction, 1);
}

TEST_F(MixerVoice, ForwardLoopFromFrameZeroEndedAHairShortReadsFrameZero)
{
    Sample* s = store.add_sample({{700, 800, 900, 1000}, LOOP_FORWARD, 0, 4});
    // 128 units of 2^-32 below the loop end: the step count is 0, the wrap lands below frame 0.
    MixVoice* v = start(s, 4 * ONE - 128, ONE);
    const std::vector<float> out = mix(2);
    EXPECT_EQ(out[0], 700.0f);
    EXPECT_EQ(out[2], 800.0f);  // a weight of 1 - 2^-25 rounds to 1
    EXPECT_EQ(position_of(v), 2 * ONE - 128);
}

// Speeds of 256 frames per frame and more: the step count still cuts the run at the sample's end.
TEST_F(MixerVoice, VeryFastVoiceStopsAtTheEnd)
{
    Sample* s = store.add_sample({ramp_frames(16)});
    MixVoice* v = start(s, 0, 257 * ONE);
    const std::vector<float> out = mix(8);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(v->sample, nullptr);
}

// A slow voice far from its end: a step count above 2^32 must not wrap into a short run.
TEST_F(MixerVoice, SlowVoiceFarFromTheEndKeepsPlaying)
{
    Sample* s = store.add_sample({std::vector<int16_t>(16, 1000)});
    s->length = 9739009;  // only the first frames are ever read at this speed
    s->loop_length = 9739009;
    MixVoice* v = start(s, 0, 9739155);  // 100 Hz at 44100 Hz
    mix(884);
    ASSERT_EQ(v->sample, s);
    // The lowest fraction bit is cleared before each step: 1 + 884 x 9739154 units.
    const uint64_t expected = 1 + uint64_t{884} * 9739154;
    EXPECT_EQ(position_of(v), expected);
}

}  // namespace
