// playback_intro_voice_test.cpp -- the hand-over of channel state to mixer voices: partner voices, volume,
// pan, frequency, start offsets, and the vibrato waveform and volume column that feed them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/engine_fixture.h"

namespace {

class ChannelVoice : public ::testing::Test {
protected:
    TestSong store{4, 6, 125, {0}};
    Sample* looped = nullptr;
    SongChannel* ch = &channel_table[3];

    void SetUp() override
    {
        mixer_set_up(44100);
        intro_rewind(&store.song);
        looped = store.add_sample({std::vector<int16_t>(1000, 1000), LOOP_FORWARD, 0, 1000});
        ch->volume = 64;
        ch->env_volume = 64;
        ch->fadeout_volume = 65536;
        ch->pan = 128;
        ch->pan_env_volume = 32;
        ch->period = 4608;
    }

    void trigger(Sample* sample)
    {
        ch->update_flags = UPDATE_TRIGGER | UPDATE_VOLUME | UPDATE_PAN | UPDATE_FREQUENCY;
        update_voice(ch, sample, &store.song);
    }

    static std::vector<float> mix(int32_t frames)
    {
        std::vector<float> out(static_cast<size_t>(2 * frames), 0.0f);
        mix_voices(out.data(), frames);
        return out;
    }
};

TEST_F(ChannelVoice, NotesAlternateBetweenPartnerVoices)
{
    trigger(looped);
    ASSERT_EQ(ch->voice, &voices[3]) << "an idle voice is used as it is";
    mix(50);
    const uint64_t played = (uint64_t{voices[3].position_int} << 32) | voices[3].position_frac;
    ASSERT_GT(played, 0u);
    trigger(looped);
    ASSERT_EQ(ch->voice, &voices[35]);
    EXPECT_EQ(voices[35].index, 35);
    EXPECT_EQ(voices[35].sample, looped);
    EXPECT_EQ(voices[35].position_int, 0u);
    EXPECT_EQ(voices[35].level_left, 0);
    EXPECT_EQ(voices[35].left_volume, 63);
    EXPECT_EQ(voices[3].sample, looped) << "the old note keeps playing while it ramps out";
    EXPECT_EQ((uint64_t{voices[3].position_int} << 32) | voices[3].position_frac, played);
    EXPECT_EQ(voices[3].volume, 0);
    EXPECT_EQ(voices[3].left_volume, 0);
    EXPECT_EQ(voices[3].right_volume, 0);
    mix(50);
    trigger(looped);
    EXPECT_EQ(ch->voice, &voices[3]);
    EXPECT_EQ(voices[3].index, 3);
    EXPECT_EQ(voices[3].position_int, 0u);
}

TEST_F(ChannelVoice, OldNoteIsSilentAfterTheRamp)
{
    trigger(looped);
    mix(300);
    ch->volume = 0;  // the new note is silent, so only the old one can be heard
    trigger(looped);
    const std::vector<float> out = mix(200);
    EXPECT_GT(out[0], 0.0f);
    EXPECT_GT(out[2 * 127], 0.0f);
    for (int32_t k = 128; k < 200; ++k) {
        ASSERT_EQ(out[2 * k], 0.0f) << "frame " << k;
        ASSERT_EQ(out[2 * k + 1], 0.0f) << "frame " << k;
    }
}

TEST_F(ChannelVoice, InstrumentWithoutSamplesStillMovesToThePartner)
{
    trigger(looped);
    mix(10);
    trigger(&empty_sample);
    ASSERT_EQ(ch->voice, &voices[35]);
    EXPECT_EQ(voices[35].sample, &empty_sample);
    mix(10);
    EXPECT_EQ(voices[35].sample, nullptr) << "the empty sample stops at once";
    EXPECT_EQ(voices[3].sample, looped);
}

struct VolumeCase {
    int32_t volume;
    int32_t env_volume;
    int32_t fadeout_volume;
    int32_t global_volume;
    int32_t expected;
};

TEST_F(ChannelVoice, VoiceVolumeIsTheProductOfTheFactors)
{
    const VolumeCase cases[] = {
        {64, 64, 65536, 64, 127}, {32, 64, 65536, 64, 63}, {64, 64, 0, 64, 0},   {64, 0, 65536, 64, 0},
        {64, 64, 65536, 32, 63},  {64, 32, 32768, 64, 31}, {1, 64, 65536, 64, 1}, {64, 64, 65535, 64, 127},
    };
    for (const VolumeCase& c : cases) {
        ch->volume = c.volume;
        ch->env_volume = c.env_volume;
        ch->fadeout_volume = c.fadeout_volume;
        store.song.global_volume = c.global_volume;
        ch->update_flags = UPDATE_VOLUME;
        update_voice(ch, looped, &store.song);
        EXPECT_EQ(ch->voice->volume, c.expected) << c.volume << " " << c.env_volume << " " << c.fadeout_volume
                                                 << " " << c.global_volume;
    }
}

struct PanCase {
    int32_t pan;
    int32_t applied;
    int32_t left;
    int32_t right;
};

TEST_F(ChannelVoice, PanSplitsTheVolumeAndIsClamped)
{
    const PanCase cases[] = {
        {128, 128, 63, 63}, {255, 255, 127, 0}, {0, 0, 0, 127}, {-20, 0, 0, 127}, {300, 255, 127, 0}, {64, 64, 31, 95},
    };
    for (const PanCase& c : cases) {
        ch->pan = c.pan;
        ch->update_flags = UPDATE_VOLUME | UPDATE_PAN;
        update_voice(ch, looped, &store.song);
        EXPECT_EQ(ch->voice->pan, c.applied) << "pan " << c.pan;
        EXPECT_EQ(ch->voice->left_volume, c.left) << "pan " << c.pan;
        EXPECT_EQ(ch->voice->right_volume, c.right) << "pan " << c.pan;
    }
}

// Slides carry the pan beyond 0..255 as far as they go (the voice gets it clamped), but not past
// what a 32-bit value holds: a slide on every tick for hours saturates instead of overflowing.
TEST_F(ChannelVoice, PanSlidesGoBeyondTheRangeAndSaturate)
{
    trigger(looped);
    const struct {
        int32_t start;
        int32_t delta;
        int32_t slides;
        int32_t applied;  // the voice's pan after the slides
    } cases[] = {
        {250, 15, 1, 255}, {250, 15, 3, 255}, {300, -15, 4, 240}, {5, -15, 2, 0}, {-20, 15, 2, 10},
        {INT32_MAX - 1030, 15, 100, 255}, {INT32_MIN + 1030, -15, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        ch->pan = c.start;
        for (int32_t k = 0; k < c.slides; ++k) {
            pan_slide(ch, c.delta);
        }
        const int64_t sum = int64_t{c.start} + int64_t{c.delta} * c.slides;
        if (sum > -(INT32_MAX - 1024) && sum < INT32_MAX - 1024) {
            EXPECT_EQ(ch->pan, sum) << "beyond 0..255 the pan is kept as the slides leave it";
        }
        update_voice(ch, looped, &store.song);
        EXPECT_EQ(ch->voice->pan, c.applied);
    }
}

TEST_F(ChannelVoice, VolumeChangeKeepsTheVoicePan)
{
    ch->pan = 255;
    ch->update_flags = UPDATE_VOLUME | UPDATE_PAN;
    update_voice(ch, looped, &store.song);
    ch->volume = 32;
    ch->update_flags = UPDATE_VOLUME;
    update_voice(ch, looped, &store.song);
    EXPECT_EQ(ch->voice->left_volume, 63);
    EXPECT_EQ(ch->voice->right_volume, 0);
}

struct FrequencyCase {
    bool linear;
    int32_t period;
    int32_t offset;
    uint64_t hertz;
};

TEST_F(ChannelVoice, PeriodBecomesAFixedPointStep)
{
    const FrequencyCase cases[] = {
        {true, 4608, 0, 8363},    {true, 4544, 0, 8860},  {true, 3840, 0, 16726}, {true, 4608, 64, 8860},
        {true, 5376, 0, 4181},    {true, 20000, 0, 100},  {false, 1712, 0, 8362}, {false, 856, 0, 16725},
        {false, 200000, 0, 100},  {true, 9000, -3000, 100},
    };
    for (const FrequencyCase& c : cases) {
        store.song.flags = c.linear ? SONG_LINEAR_FREQUENCY : 0;
        ch->period = c.period;
        ch->period_offset = c.offset;
        ch->update_flags = UPDATE_FREQUENCY;
        update_voice(ch, looped, &store.song);
        EXPECT_EQ(ch->voice->speed_int, c.hertz / 44100) << "period " << c.period;
        EXPECT_EQ(ch->voice->speed_frac, static_cast<uint32_t>(((c.hertz % 44100) << 32) / 44100))
            << "period " << c.period << " expected " << c.hertz << " Hz";
    }
}

TEST_F(ChannelVoice, ZeroPeriodLeavesTheSpeed)
{
    voices[3].speed_int = 7;
    voices[3].speed_frac = 99;
    ch->period = 64;
    ch->period_offset = -64;
    ch->update_flags = UPDATE_FREQUENCY;
    update_voice(ch, looped, &store.song);
    EXPECT_EQ(voices[3].speed_int, 7u);
    EXPECT_EQ(voices[3].speed_frac, 99u);
    EXPECT_EQ(ch->update_flags & UPDATE_FREQUENCY, 0);
}

TEST_F(ChannelVoice, StartOffsetIsUsedOnceAndOnlyInsideTheSample)
{
    voices[3].start_offset = 600;
    trigger(looped);
    EXPECT_EQ(voices[3].position_int, 600u);
    EXPECT_EQ(voices[3].start_offset, 0u);
    ch->voice->start_offset = 1000;  // at the loop end
    trigger(looped);
    EXPECT_EQ(ch->voice->position_int, 0u);
}

TEST_F(ChannelVoice, StopSetsThePlayingVoiceBackToFrameZero)
{
    trigger(looped);
    mix(100);
    ch->update_flags = UPDATE_STOP;
    update_voice(ch, looped, &store.song);
    EXPECT_EQ(voices[3].sample, looped);
    EXPECT_EQ(voices[3].position_int, 0u);
    EXPECT_EQ(voices[3].position_frac, 0u);
}

struct VibratoCase {
    int8_t phase;
    uint8_t depth;
    int32_t offset;
};

TEST(ChannelVibrato, OffsetFollowsTheSineAndTheDepth)
{
    const VibratoCase cases[] = {
        {16, 2, -12}, {-16, 2, 12}, {0, 2, 0}, {-32, 2, 0}, {16, 15, -116}, {8, 2, -8}, {-8, 15, 84},
    };
    for (const VibratoCase& c : cases) {
        SongChannel ch{};
        ch.vibrato_pos = c.phase;
        ch.vibrato_depth = c.depth;
        vibrato_offset(&ch);
        EXPECT_EQ(ch.period_offset, c.offset) << "phase " << int{c.phase} << " depth " << int{c.depth};
        EXPECT_EQ(ch.update_flags, UPDATE_FREQUENCY);
    }
}

TEST(ChannelVibrato, WaveformValuesOverAQuarterCycle)
{
    // With depth 32 the offset is the waveform value with its two lowest bits cleared.
    const int32_t w[17] = {0, 25, 49, 74, 97, 120, 142, 162, 181, 197, 212, 225, 236, 244, 251, 254, 255};
    for (int32_t k = 0; k <= 16; ++k) {
        for (int32_t phase : {k, 32 - k, -k}) {
            if (phase > 31) {
                continue;
            }
            SongChannel ch{};
            ch.vibrato_pos = static_cast<int8_t>(phase);
            ch.vibrato_depth = 32;
            vibrato_offset(&ch);
            const int32_t d = w[k] & ~3;
            EXPECT_EQ(ch.period_offset, phase >= 0 ? -d : d) << "phase " << phase;
        }
    }
}

struct ColumnCase {
    uint8_t v;
    int32_t volume_before;
    int32_t pan_before;
    int32_t volume;
    int32_t pan;
    uint8_t flags;
};

TEST(ChannelVolumeColumn, TickZeroActions)
{
    const uint8_t V = UPDATE_VOLUME;
    const uint8_t P = UPDATE_PAN;
    const uint8_t T = UPDATE_TRIGGER;
    const ColumnCase cases[] = {
        {0x10, 30, 100, 0, 100, T | V},  {0x50, 30, 100, 64, 100, T | V}, {0x51, 30, 100, 30, 100, T},
        {0x0F, 30, 100, 30, 100, T},     {0x65, 3, 100, 0, 100, T | V},   {0x75, 62, 100, 64, 100, T | V},
        {0x83, 30, 100, 27, 100, T | V}, {0x94, 30, 100, 34, 100, T | V}, {0xC8, 30, 100, 30, 128, T | P},
        {0xD3, 30, 1, 30, -2, T | P},    {0xE5, 30, 253, 30, 258, T | P}, {0xF0, 30, 100, 30, 100, 0},
    };
    for (const ColumnCase& c : cases) {
        SongChannel ch{};
        ch.volume = c.volume_before;
        ch.pan = c.pan_before;
        ch.update_flags = UPDATE_TRIGGER;
        apply_volume_column(&ch, c.v);
        EXPECT_EQ(ch.volume, c.volume) << std::hex << int{c.v};
        EXPECT_EQ(ch.pan, c.pan) << std::hex << int{c.v};
        EXPECT_EQ(ch.update_flags, c.flags) << std::hex << int{c.v};
    }
    SongChannel ch{};
    apply_volume_column(&ch, 0xA5);
    apply_volume_column(&ch, 0xB7);
    EXPECT_EQ(ch.vibrato_speed, 5);
    EXPECT_EQ(ch.vibrato_depth, 7);
}

}  // namespace
