// audio_output_test.cpp -- the block ring's sizes, fill_block's slicing, ticks and stamps, the
// device set-up and the ring's lifetime, on the headless wave device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "music/audio_output.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "platform/headless/headless_audio.h"

namespace {

// What the test tick function does: the frames of the next tick and the position it leaves.
struct TickScript {
    // Handed to the song on each tick; 884 is exactly one block at 44100 Hz and so gives one tick
    // per block.
    int32_t samples_per_tick;
    // Added before the tick's frames are mixed, so the first block's stamp already carries one
    // step.
    int32_t order_step;
    int32_t row_step;
    bool sound;  // each tick sets voice 0 playing the test tone at a new volume
    // Counted up at the start of a tick, so the first tick computes its volumes and speed with 1.
    int32_t calls;
    // One entry per tick: the song's clock before the frames of that tick are added to it.
    std::vector<int32_t> time_at_call;
    std::vector<int32_t> cursor_at_call;
};

// Global because the tick function receives nothing but the song. SetUp replaces it, so no counts
// carry over between tests.
TickScript script;

// A looping saw tooth with its guard frame and padding.
struct Tone {
    // The sample's data pointer refers to this vector's storage, so the vector must not be resized
    // once the constructor has run.
    std::vector<int16_t> frames;
    Sample sample;
    Tone() : frames(256 + 8), sample{}
    {
        // The ramp runs from -25600 at frame 0 to 25400 at frame 255, which stays inside 16 bits.
        for (int32_t i = 0; i < 256; i++)
            frames[i] = static_cast<int16_t>(i * 200 - 25600);
        // A read one frame past the end finds the value that the loop wraps round to, so the seam
        // holds no stray sample.
        frames[256] = frames[0];
        sample.data = frames.data();
        sample.length = 256;
        sample.loop_length = 256;
        sample.loop_mode = LOOP_FORWARD;
        sample.volume = 64;
        sample.bits = 16;
    }
};

Tone tone;

void scripted_tick(Song* song)
{
    script.calls++;
    script.time_at_call.push_back(song->time_ms);
    script.cursor_at_call.push_back(audio_fill_cursor());
    song->samples_per_tick = script.samples_per_tick;
    song->order += script.order_step;
    song->row += script.row_step;
    if (script.sound) {
        MixVoice& voice = voices[0];
        voice.sample = &tone.sample;
        // Volumes and speed depend on the call number alone, so two runs with the same ticks give
        // the same sound. The first tick sets 37 and 91, the second 74 and 182; the speed
        // multiplier stays within 1 to 7.
        voice.left_volume = (script.calls * 37) % 256;
        voice.right_volume = (script.calls * 91) % 256;
        voice.speed_int = 0;
        voice.speed_frac = 0x9000000u * static_cast<uint32_t>(script.calls % 7 + 1);
    }
}

// A playback mode of the script's tick, with the shared reset.
const Playback SCRIPTED = {"script", song_rewind, scripted_tick, nullptr, nullptr, 1};

class AudioOutputTest : public ::testing::Test {
protected:
    Song song{};

    void SetUp() override
    {
        script = TickScript{};
        script.samples_per_tick = 884;
        headless_audio_fail_open(false);
        song.num_channels = 0;
        song.default_speed = 6;
        song.default_bpm = 125;
        song.default_global_volume = 64;
        song_use_playback(&song, &SCRIPTED);
    }

    void TearDown() override
    {
        // The stop comes before the close because closing gives up the ring that a playing song is
        // mixed into. Both calls also run after tests that never started a song.
        song_stop(&song);
        audio_close();
        headless_audio_fail_open(false);
    }

    // Offline start at rate, then blocks fill_block calls.
    void render_offline(int32_t rate, int32_t blocks)
    {
        ASSERT_TRUE(audio_init_offline(rate));
        ASSERT_TRUE(song_start_offline(&song));
        for (int32_t i = 0; i < blocks; i++)
            fill_block();
    }
};

struct SizeCase {
    int32_t rate;
    // In the cases below this is 20 ms of frames rounded up to a multiple of 4: 44100 / 50 = 882
    // gives 884, and 22050 / 50 = 441 gives 444.
    int32_t block_frames;
    int32_t ring_blocks;
    // The expected values are 128 frames at 44100 Hz scaled with the rate and truncated: 48000
    // gives 139.3, so 139.
    int32_t ramp_length;
    // Truncated as well: 5 ms at 44100 Hz are 220.5 frames, so 220.
    int32_t quick_ramp_length;  // 5 ms, the FT2 mode's
};

class AudioSizesTest : public AudioOutputTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AudioSizesTest, InitSetsSizesAndOpensThePcmFormat)
{
    const SizeCase& c = GetParam();
    ASSERT_TRUE(audio_init(c.rate));
    EXPECT_EQ(audio_block_frames(), c.block_frames);
    EXPECT_EQ(audio_ring_blocks(), c.ring_blocks);
    EXPECT_EQ(mix_rate, c.rate);
    EXPECT_EQ(ramp_length, c.ramp_length);
    EXPECT_EQ(inv_ramp_length, 1.0f / static_cast<float>(c.ramp_length));
    EXPECT_EQ(quick_ramp_length, c.quick_ramp_length);
    EXPECT_EQ(inv_quick_ramp_length, 1.0f / static_cast<float>(c.quick_ramp_length));
    EXPECT_EQ(audio_inv_mix_rate(), 1.0f / static_cast<float>(c.rate));

    WaveFormat format = headless_audio_format();
    EXPECT_EQ(format.format_tag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samples_per_second, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(format.average_bytes_per_second, static_cast<uint32_t>(c.rate) * 4);
    EXPECT_EQ(format.block_align, 4);
    EXPECT_EQ(format.bits_per_sample, 16);
    EXPECT_EQ(format.extra_size, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioSizesTest,
                         ::testing::Values(SizeCase{44100, 884, 100, 128, 220}, SizeCase{22050, 444, 100, 64, 110},
                                           SizeCase{48000, 960, 100, 139, 240}, SizeCase{8000, 160, 100, 23, 40}));

TEST_F(AudioOutputTest, InitResetsEveryVoiceToASilentSlotOfSpeedOne)
{
    // The fill pattern makes a field that the init leaves untouched differ from the expected zero.
    std::memset(voices, 0x5A, sizeof(voices));
    ASSERT_TRUE(audio_init(44100));
    for (int32_t i = 0; i < VOICE_SLOTS; i++) {
        MixVoice expected{};
        expected.index = i;
        expected.speed_int = 1;
        // Comparing the bytes also covers the fields not named here, which must be zero. A new
        // field with another starting value has to be added to expected.
        EXPECT_EQ(std::memcmp(&voices[i], &expected, sizeof(MixVoice)), 0) << "voice " << i;
    }
}

// Without a playback mode there is nothing to start: the device is not played and nothing is mixed.
TEST_F(AudioOutputTest, PlayRefusesASongWithoutAPlaybackMode)
{
    ASSERT_TRUE(audio_init(44100));
    Song bare = song;
    bare.playback = nullptr;
    EXPECT_FALSE(song_play(&bare));
    EXPECT_EQ(script.calls, 0);
    EXPECT_EQ(audio_ring(), nullptr);
    EXPECT_FALSE(song_start_offline(&bare));
    EXPECT_EQ(script.calls, 0);
    audio_close();
}

TEST_F(AudioOutputTest, InitFailsWhenTheDeviceCannotBeOpened)
{
    headless_audio_fail_open(true);
    EXPECT_FALSE(audio_init(44100));
    EXPECT_FALSE(headless_audio_is_open());
    // A failed init must leave a state in which play refuses too, instead of starting without a
    // device.
    EXPECT_FALSE(song_play(&song));
}

struct SliceCase {
    int32_t frames;
    // 441 frames are exactly 10 ms in whole numbers, yet the case expects 9, so replacing the
    // mixer's arithmetic by an integer frames * 1000 / rate would fail here.
    int32_t ms;
};

class AudioSliceTest : public AudioOutputTest, public ::testing::WithParamInterface<SliceCase> {};

// The clock at the second tick is the first slice's duration: one tick's frames, truncated alone.
TEST_P(AudioSliceTest, EachSliceAddsItsOwnTruncatedMilliseconds)
{
    script.samples_per_tick = GetParam().frames;
    // Two blocks are needed for the 884 frame case: its first tick fills block 0 completely, and
    // the second tick comes only with block 1.
    render_offline(44100, 2);
    // Guards the indexing below, since a fatal failure inside render_offline leaves just that
    // helper and the test body goes on.
    ASSERT_GE(script.calls, 2);
    EXPECT_EQ(script.time_at_call[0], 0);
    EXPECT_EQ(script.time_at_call[1], GetParam().ms);
}

INSTANTIATE_TEST_SUITE_P(At44100, AudioSliceTest,
                         ::testing::Values(SliceCase{441, 9}, SliceCase{884, 20}, SliceCase{706, 16},
                                           SliceCase{1, 0}, SliceCase{45, 1}));

TEST_F(AudioOutputTest, PerSliceTruncationSlowsTheClockOfTheWholeRing)
{
    // Ticks of 706 frames do not line up with blocks of 884, so the slices are uneven and each
    // loses its fraction. The first block is 706 + 178 frames and counts 16 + 4 ms; the second is
    // 528 + 356 and counts 11 + 8 ms, for about 20.05 ms of sound each.
    script.samples_per_tick = 706;
    render_offline(44100, 100);
    double seconds_of_sound = 100 * 884 / 44100.0;
    // The last block's stamp is the clock after the whole ring, to be held against about 2004.5 ms
    // of sound.
    int32_t ms = audio_block_time(99)->ms;
    EXPECT_LT(ms, 0.96 * seconds_of_sound * 1000);
    EXPECT_GT(ms, 0.94 * seconds_of_sound * 1000);
}

struct TickCase {
    int32_t samples_per_tick;
    int32_t blocks;
    int32_t ticks;
    // Frames of the latest tick still to be mixed: ticks * samples_per_tick - blocks * 884. With
    // 300 frames and 2 blocks that is 1800 - 1768 = 32. Where it is 0, the next tick has not run
    // yet.
    int32_t samples_left;
};

class AudioTickTest : public AudioOutputTest, public ::testing::WithParamInterface<TickCase> {};

// Ticks come lazily at the start of a slice, never at the end of a block.
TEST_P(AudioTickTest, TicksRunAtTheStartOfTheSliceThatNeedsThem)
{
    const TickCase& c = GetParam();
    script.samples_per_tick = c.samples_per_tick;
    render_offline(44100, c.blocks);
    EXPECT_EQ(script.calls, c.ticks);
    EXPECT_EQ(song.samples_left, c.samples_left);
}

INSTANTIATE_TEST_SUITE_P(At44100, AudioTickTest,
                         ::testing::Values(TickCase{884, 1, 1, 0}, TickCase{884, 2, 2, 0}, TickCase{1000, 1, 1, 116},
                                           TickCase{1000, 2, 2, 232}, TickCase{442, 1, 2, 0},
                                           TickCase{300, 1, 3, 16}, TickCase{300, 2, 6, 32}));

TEST_F(AudioOutputTest, TheFirstFillTicksBeforeItMixes)
{
    // Leftovers that the start has to clear. If they survived, 500 frames would be mixed before
    // the first tick, and the recorded time would be above 1234 instead of 0.
    song.samples_left = 500;
    song.time_ms = 1234;
    render_offline(44100, 1);
    ASSERT_GE(script.calls, 1);
    EXPECT_EQ(script.time_at_call[0], 0);
    EXPECT_EQ(script.cursor_at_call[0], 0);
}

TEST_F(AudioOutputTest, PlayResetsThePlaybackState)
{
    // Every value set here differs from the one expected after the play, so a field that is not
    // reset shows up.
    song.global_volume = 3;
    song.next_order = 4;
    song.next_row = 5;
    song.speed = 1;
    song.row = 7;
    song.order = 8;
    song.tick = 2;
    song.time_ms = 99;
    song.samples_left = 17;
    // The pre-fill takes 88400 frames, far fewer than this tick lasts. With both steps at 0 the
    // tick leaves order and row alone, so the checks see what song_play itself set.
    script.samples_per_tick = 1 << 30;  // a single tick for the whole pre-fill
    ASSERT_TRUE(audio_init(44100));
    ASSERT_TRUE(song_play(&song));
    ASSERT_EQ(script.calls, 1);
    EXPECT_EQ(script.time_at_call[0], 0);
    EXPECT_EQ(song.global_volume, 64);
    EXPECT_EQ(song.next_order, -1);
    EXPECT_EQ(song.next_row, -1);
    EXPECT_EQ(song.speed, 6);
    EXPECT_EQ(song.row, 0);
    EXPECT_EQ(song.order, 0);
    EXPECT_EQ(song.tick, 0);
    EXPECT_EQ(song.bpm, 125);
}

struct StampCase {
    // One block of 884 frames runs one tick, so each step is taken once from position 0. The stamp
    // keeps its low byte: 300 is 0x12C and gives 0x2C = 44, and -1 gives 255.
    int32_t order_step;
    int32_t row_step;
    uint8_t order;
    uint8_t row;
};

class AudioStampTest : public AudioOutputTest, public ::testing::WithParamInterface<StampCase> {};

TEST_P(AudioStampTest, StampsCarryTheLowBytesOfThePosition)
{
    const StampCase& c = GetParam();
    script.order_step = c.order_step;
    script.row_step = c.row_step;
    render_offline(44100, 1);
    const BlockTime* stamp = audio_block_time(0);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->order, c.order);
    EXPECT_EQ(stamp->row, c.row);
    // The stamp holds the time at the end of its block, not at its start.
    EXPECT_EQ(stamp->ms, 20);
}

INSTANTIATE_TEST_SUITE_P(Positions, AudioStampTest,
                         ::testing::Values(StampCase{0, 0, 0, 0}, StampCase{255, 63, 255, 63},
                                           StampCase{256, 256, 0, 0}, StampCase{300, 0x1234, 44, 0x34},
                                           StampCase{-1, -2, 255, 254}));

TEST_F(AudioOutputTest, ClockIsZeroWithoutASongAndBlockZerosStampAfterPlay)
{
    EXPECT_EQ(song_clock(nullptr), 0);
    ASSERT_TRUE(audio_init(44100));
    ASSERT_TRUE(song_play(&song));
    EXPECT_EQ(song_clock(nullptr), 0);
    // The pre-fill has gone once round the 100 blocks, which brings the cursor back to 0.
    EXPECT_EQ(audio_fill_cursor(), 0);
    EXPECT_EQ(audio_played_block(), 0);
    EXPECT_EQ(song_clock(&song), audio_block_time(0)->ms);
    // Block 0 counts as the played block before the device has moved, so the clock starts at that
    // block's end time, 20 ms, and not at 0.
    EXPECT_EQ(song_clock(&song), 20);
    EXPECT_EQ(audio_block_time(99)->ms, 2000);
}

TEST_F(AudioOutputTest, PlayAndStopRefuseNoSong)
{
    ASSERT_TRUE(audio_init(44100));
    EXPECT_FALSE(song_play(nullptr));
    EXPECT_FALSE(song_stop(nullptr));
    EXPECT_FALSE(headless_audio_is_playing());
}

TEST_F(AudioOutputTest, PlayHandsTheWholeRingToTheDeviceAsOneLoopingBuffer)
{
    ASSERT_TRUE(audio_init(44100));
    ASSERT_TRUE(song_play(&song));
    const WaveHeader* header = headless_audio_header();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(header->data), audio_ring());
    // 100 blocks of 884 frames at 4 bytes a frame, 353600 bytes.
    EXPECT_EQ(header->buffer_length, 100u * 884 * 4);
    // WHDR_BEGINLOOP is 4 and WHDR_ENDLOOP is 8. Both are needed on the one buffer, as it is the
    // first and the last of the loop.
    EXPECT_EQ(header->flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP), 12u);
    EXPECT_EQ(header->loops, 0xFFFFFFFFu);
    EXPECT_EQ(header->bytes_recorded, 0u);
    EXPECT_EQ(header->user, 0u);
}

// The device goes on looping over the ring after the stop; the ring must stay valid until
// audio_close has reset the device (the sanitizer run catches a read of a freed ring).
TEST_F(AudioOutputTest, TheRingOutlivesTheStopUntilTheDeviceIsReset)
{
    // With a silent ring, a stop that cleared the samples would go unnoticed.
    script.sound = true;
    ASSERT_TRUE(audio_init(44100));
    ASSERT_TRUE(song_play(&song));
    // Copied before the stop and before the device moves, so it is the untouched pre-fill.
    std::vector<int16_t> expected(audio_ring(), audio_ring() + 100 * 884 * 2);
    ASSERT_TRUE(song_stop(&song));
    EXPECT_TRUE(headless_audio_is_playing());
    std::vector<int16_t> played(2 * 100 * 884);
    headless_audio_advance(100 * 884, played.data());
    EXPECT_EQ(played, expected);
    audio_close();
    EXPECT_FALSE(headless_audio_is_playing());
    EXPECT_FALSE(headless_audio_is_open());
    EXPECT_EQ(audio_ring(), nullptr);
}

// A second play starts the device and the clock again from block 0.
TEST_F(AudioOutputTest, PlayingAgainRealignsTheDeviceAndTheClock)
{
    ASSERT_TRUE(audio_init(44100));
    ASSERT_TRUE(song_play(&song));
    ASSERT_TRUE(song_stop(&song));
    // Leaves the device in the middle of block 37, at frame 32808, so a play that failed to
    // restart it could not pass as position 0.
    headless_audio_advance(37 * 884 + 100, nullptr);
    ASSERT_TRUE(song_play(&song));
    EXPECT_EQ(headless_audio_position(), 0u);
    EXPECT_EQ(audio_played_block(), 0);
    EXPECT_EQ(song_clock(&song), 20);
    // 2000 and not 4000: the clock is cleared before the ring is filled a second time.
    EXPECT_EQ(song.time_ms, 2000);
}

// The offline path mixes the same bytes as the pre-fill that song_play hands to the device.
TEST_F(AudioOutputTest, OfflineRenderingGivesThePreFillsBytes)
{
    // 333 does not divide 884, so ticks fall inside blocks and run across their borders: a block
    // holds two whole ticks and 218 frames of a third.
    script.samples_per_tick = 333;
    script.row_step = 1;
    script.sound = true;
    ASSERT_TRUE(audio_init(44100));
    ASSERT_TRUE(song_play(&song));
    std::vector<int16_t> played(2 * 100 * 884);
    headless_audio_advance(100 * 884, played.data());
    int32_t calls = script.calls;
    ASSERT_TRUE(song_stop(&song));
    audio_close();

    // The call count must start from 0 again, because the tone's volumes and speed are computed
    // from it.
    script = TickScript{};
    script.samples_per_tick = 333;
    script.row_step = 1;
    script.sound = true;
    render_offline(44100, 100);
    std::vector<int16_t> offline(audio_ring(), audio_ring() + played.size());
    // Fails if every sample is 0, as two silent renderings would match without proving anything.
    EXPECT_NE(std::count(offline.begin(), offline.end(), 0), static_cast<long>(offline.size()));
    EXPECT_EQ(offline, played);
    EXPECT_EQ(script.calls, calls);
}

TEST_F(AudioOutputTest, OfflineStartRefusesAnOpenDevice)
{
    ASSERT_TRUE(audio_init(44100));
    // No song has been played at this point; the open device alone is enough for the refusal.
    EXPECT_FALSE(song_start_offline(&song));
    EXPECT_FALSE(audio_init_offline(0));
}

}  // namespace
