// module_formats_test.cpp -- the MOD and S3M loaders on small modules built here, and the pt2 and
// st3 playback modes' rules seen at the voices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "music/audio_output.h"
#include "music/playback_pt2.h"
#include "music/playback_st3.h"
#include "music/mixer.h"
#include "music/load_formats.h"
#include "music/module_kinds.h"
#include "music/load.h"
#include "music/playback.h"
#include "music/song.h"
#include "support/tracker_builders.h"
#include "support/xm_builder.h"

namespace {

// The voice's step per output frame as a frequency in Hz.
double voice_hz(const MixVoice& v)
{
    return (v.speed_int + v.speed_frac / 4294967296.0) * mix_rate;
}

// Starts the song offline in the mode and runs ticks ticks of it.
void run_ticks(Song* song, const Playback& mode, int32_t ticks)
{
    ASSERT_TRUE(audio_init_offline(44100));
    song_use_playback(song, &mode);
    ASSERT_TRUE(song_start_offline(song));
    for (int32_t t = 0; t < ticks; ++t) {
        song->tick_fn(song);
    }
}

TEST(ModLoader, SignaturesNotesSamplesAndLoops)
{
    std::vector<int8_t> data(64);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<int8_t>(i * 3 - 90);
    }
    struct Case {
        const char* signature;
        int32_t channels;
    };
    for (const Case& c : {Case{"M.K.", 4}, Case{"M!K!", 4}, Case{"FLT4", 4}, Case{"6CHN", 6}, Case{"8CHN", 8},
                          Case{"OCTA", 8}, Case{"12CH", 12}, Case{"16CN", 16}, Case{"TDZ3", 3}}) {
        SCOPED_TRACE(c.signature);
        const std::vector<ModCell> cells = {{0, 0, 428, 1, 0xC, 0x20}, {1, c.channels - 1, 856, 0, 0xF, 0x7D},
                                            {2, 1, 113, 1, 0, 0}, {3, 0, 906, 0, 0, 0}};
        Song* song = load_memory_module(build_mod(c.signature, c.channels, cells, data, 8, 12, 0x0F, 40));
        ASSERT_NE(song, nullptr) << song_load_error_text(memory_load_error());
        EXPECT_EQ(song->format, FORMAT_MOD);
        EXPECT_EQ(song->num_channels, c.channels);
        EXPECT_EQ(song->num_instruments, 31);
        const Note* n = song->patterns[0].notes;
        EXPECT_EQ(n[0].note, 49);  // ProTracker's C-2 is the model's C-4
        EXPECT_EQ(n[0].instrument, 1);
        EXPECT_EQ(n[0].effect, 0xC);
        EXPECT_EQ(n[0].param, 0x20);
        EXPECT_EQ(n[c.channels * 1 + c.channels - 1].note, 37);
        EXPECT_EQ(n[c.channels * 1 + c.channels - 1].effect, 0xF);
        EXPECT_EQ(n[c.channels * 2 + 1].note, 72);  // B-3
        EXPECT_EQ(n[c.channels * 3].note, 36);  // 906, a period below the table: B-0
        const Sample* s = song->instruments[0].samples[0];
        EXPECT_EQ(s->length, 64u);
        EXPECT_EQ(s->loop_start, 16u);
        EXPECT_EQ(s->loop_length, 24u);
        EXPECT_EQ(s->loop_mode, LOOP_FORWARD);
        EXPECT_EQ(s->volume, 40);
        EXPECT_EQ(s->finetune, -16);  // finetune nibble 15 is -1, an eighth of a semitone
        EXPECT_EQ(s->data[5], data[5] * 256);
        EXPECT_EQ(s->data[40], s->data[16]);  // the guard frame after the loop
        free_song(song);
    }
}

TEST(ModLoader, FifteenSampleFormAndRefusals)
{
    // The original form: 15 sample headers, orders at 470, patterns from 600, no signature.
    std::vector<uint8_t> bytes(600 + 1024, 0);
    std::memcpy(bytes.data(), "old song", 8);
    bytes[20 + 23] = 2;  // sample 1: 2 words
    bytes[20 + 25] = 64;
    bytes[470] = 1;
    bytes[600] = 0x01;  // period 0x1AC = 428, sample 1, C10
    bytes[601] = 0xAC;
    bytes[602] = 0x1C;
    bytes[603] = 0x10;
    for (int8_t v : {1, 2, 3, 4}) {
        bytes.push_back(static_cast<uint8_t>(v));
    }
    Song* song = load_memory_module(bytes);
    ASSERT_NE(song, nullptr) << song_load_error_text(memory_load_error());
    EXPECT_EQ(song->num_instruments, 15);
    EXPECT_EQ(song->num_channels, 4);
    EXPECT_EQ(song->patterns[0].notes[0].note, 49);
    EXPECT_EQ(song->patterns[0].notes[0].instrument, 1);
    EXPECT_EQ(song->patterns[0].notes[0].effect, 0xC);
    free_song(song);

    // A name with control characters is no 15-sample header; a 31-sample MOD cut in its patterns
    // is truncated.
    bytes[3] = 7;
    EXPECT_EQ(load_memory_module(bytes), nullptr);
    EXPECT_EQ(memory_load_error(), SONG_LOAD_NOT_XM);
    std::vector<uint8_t> cut = build_mod("M.K.", 4, {}, {});
    cut.resize(1084 + 1000);
    EXPECT_EQ(load_memory_module(cut), nullptr);
    EXPECT_EQ(memory_load_error(), SONG_LOAD_TRUNCATED);
}

TEST(S3mLoader, HeaderChannelsPatternsAndSamples)
{
    const std::vector<S3mCell> cells = {{0, 0, 0x40, 1, 32, 1, 3},  // C-4, volume 32, A03
                                        {1, 1, 0x52, 0, 255, 19, 0x84},  // D-5, S84
                                        {2, 0, 254, 0, 255, 0, 0}};  // ^^
    std::vector<uint8_t> data = {0x80, 0xFF, 0x00, 0x7F, 0x90};
    for (bool stereo : {true, false}) {
        SCOPED_TRACE(stereo);
        Song* song = load_memory_module(build_s3m(cells, data, 22050, true, 0x10, stereo ? 0xB0 : 0x30));
        ASSERT_NE(song, nullptr) << song_load_error_text(memory_load_error());
        EXPECT_EQ(song->format, FORMAT_S3M);
        EXPECT_EQ(song->num_channels, 2);
        EXPECT_EQ(song->song_length, 1);
        EXPECT_EQ(song->format_flags, 0x10);
        EXPECT_EQ(song->format_version, 0x1320);
        EXPECT_EQ(song->channel_pan[0], stereo ? 51 : 128);
        EXPECT_EQ(song->channel_pan[1], stereo ? 204 : 128);
        const Note* n = song->patterns[0].notes;
        EXPECT_EQ(n[0].note, 49);
        EXPECT_EQ(n[0].instrument, 1);
        EXPECT_EQ(n[0].volume, 0x10 + 32);
        EXPECT_EQ(n[0].effect, 1);
        EXPECT_EQ(n[0].param, 3);
        EXPECT_EQ(n[2 + 1].note, 63);
        EXPECT_EQ(n[2 + 1].volume, 0);
        EXPECT_EQ(n[4].note, NOTE_CUT);
        const Sample* s = song->instruments[0].samples[0];
        EXPECT_EQ(s->length, 5u);
        EXPECT_EQ(s->c5_speed, 22050u);
        EXPECT_EQ(s->loop_mode, LOOP_FORWARD);
        EXPECT_EQ(s->data[0], 0);  // unsigned 0x80 is silence
        EXPECT_EQ(s->data[1], 0x7F00);
        EXPECT_EQ(s->data[2], -32768);
        EXPECT_EQ(s->data[5], s->data[0]);  // guard frame
        free_song(song);
    }
}

TEST(S3mLoader, SampleDataIsBoundedByTheFile)
{
    std::vector<uint8_t> bytes = build_s3m({{0, 0, 0x40, 1, 255, 0, 0}}, std::vector<uint8_t>(100, 0x80), 8363, false);
    // The header claims a million frames: the sample keeps the 100 the file holds.
    const uint32_t huge = 1000000;
    std::memcpy(bytes.data() + 112 + 16, &huge, 4);
    Song* song = load_memory_module(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].samples[0]->length, 100u);
    free_song(song);
    // An AdLib instrument loads silent, and the song says so.
    bytes[112] = 2;
    song = load_memory_module(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].samples[0]->length, 0u);
    EXPECT_EQ(song->left_out, LEFT_OUT_ADLIB);
    free_song(song);
    bytes.resize(100);
    EXPECT_EQ(load_memory_module(bytes), nullptr);
    EXPECT_EQ(memory_load_error(), SONG_LOAD_TRUNCATED);
}

TEST(Pt2Playback, PeriodsTablesAndLimits)
{
    EXPECT_EQ(pt2_note_period(37, 0), 856);
    EXPECT_EQ(pt2_note_period(49, 0), 428);
    EXPECT_EQ(pt2_note_period(72, 0), 113);
    EXPECT_EQ(pt2_note_period(37, -8), 907);
    EXPECT_EQ(pt2_note_period(37, 7), 814);

    // C-2 sliding up 0x70 a tick stops at 113; down from C-1 it stops at 856.
    std::vector<int8_t> data(2000, 50);
    const std::vector<ModCell> cells = {{0, 0, 428, 1, 0x1, 0x70}, {0, 1, 856, 1, 0x2, 0x70}};
    Song* song = load_memory_module(build_mod("M.K.", 4, cells, data, 0, 1000));
    ASSERT_NE(song, nullptr);
    run_ticks(song, PLAYBACK_PT2, 6);
    EXPECT_NEAR(voice_hz(voices[0]), 3546895.0 / 113, 0.01);
    EXPECT_NEAR(voice_hz(voices[1]), 3546895.0 / 856, 0.01);
    // Channel 1 on the left, channel 2 on the right, both at three quarters.
    EXPECT_NEAR(voices[0].left_volume, 3.0 * voices[0].right_volume, 0.01 * voices[0].left_volume);
    EXPECT_NEAR(voices[1].right_volume, 3.0 * voices[1].left_volume, 0.01 * voices[1].right_volume);
    EXPECT_GT(voices[1].left_volume, 0);
    free_song(song);
    audio_close();
}

TEST(Pt2Playback, TempoTakesEffectAfterTheFirstTickAndVibratoRestsOnIt)
{
    std::vector<int8_t> data(2000, 50);
    const std::vector<ModCell> cells = {{0, 0, 428, 1, 0xF, 0x40}, {0, 1, 428, 1, 0x4, 0x8F}};
    Song* song = load_memory_module(build_mod("M.K.", 4, cells, data, 0, 1000));
    ASSERT_NE(song, nullptr);
    run_ticks(song, PLAYBACK_PT2, 1);
    EXPECT_EQ(song->bpm, 125);
    EXPECT_NEAR(voice_hz(voices[1]), 3546895.0 / 428, 0.01);  // no vibrato on the first tick
    song->tick_fn(song);
    EXPECT_EQ(song->bpm, 64);
    EXPECT_NEAR(voice_hz(voices[1]), 3546895.0 / 428, 0.01);  // its phase 0 on the second
    song->tick_fn(song);
    EXPECT_NEAR(voice_hz(voices[1]), 3546895.0 / (428 + (180 * 15 >> 7)), 0.01);
    free_song(song);
    audio_close();
}

// The voice channel c sounds on now: of its slot and the partner, the one with a target.
const MixVoice& sounding_voice(int32_t c)
{
    return voices[c].left_volume > 0 || voices[c].right_volume > 0 ? voices[c] : voices[c + 32];
}

TEST(Pt2Playback, OffsetIsAddedBeforeAndAfterTheNoteAndAlsoWithoutOne)
{
    std::vector<int8_t> data(20000, 50);
    // 904 beside a note starts it at 0x400 and leaves 0x800 for the next note without a sample
    // number; 902 without a note adds 0x200; a sample number starts over from 0.
    const std::vector<ModCell> cells = {{0, 0, 428, 1, 0x9, 0x04}, {1, 0, 428, 0, 0, 0},
                                        {2, 0, 0, 0, 0x9, 0x02}, {3, 0, 428, 0, 0, 0},
                                        {4, 0, 428, 1, 0, 0}};
    Song* song = load_memory_module(build_mod("M.K.", 4, cells, data, 0, 10000));
    ASSERT_NE(song, nullptr);
    run_ticks(song, PLAYBACK_PT2, 1);
    EXPECT_EQ(sounding_voice(0).position_int, 0x400u);
    for (uint32_t expected : {0x800u, 0x800u, 0xA00u, 0u}) {
        for (int32_t t = 0; t < 6; ++t) {
            song->tick_fn(song);
        }
        SCOPED_TRACE(song->row);
        if (song->row != 2) {
            EXPECT_EQ(sounding_voice(0).position_int, expected);
        }
    }
    free_song(song);
    audio_close();
}

TEST(St3Playback, SharedMemoryAndSlides)
{
    // Row 0: C-4 with D04 (down 4 a tick); row 1: D00 recalls 04; row 2: E00 recalls it too and
    // slides the period 16 a tick; row 3: DF2, fine down 2 on the first tick only.
    const std::vector<S3mCell> cells = {{0, 0, 0x40, 1, 255, 4, 0x04},
                                        {1, 0, 255, 0, 255, 4, 0x00},
                                        {2, 0, 255, 0, 255, 5, 0x00},
                                        {3, 0, 255, 0, 255, 4, 0xF2}};
    Song* song = load_memory_module(build_s3m(cells, std::vector<uint8_t>(4000, 0xC0), 8363, true));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(st3_note_period(49, 8363), 1712);
    EXPECT_EQ(st3_note_period(61, 16726), 428);
    run_ticks(song, PLAYBACK_ST3, 12);
    const double master = 0x30 / 127.0;
    const double left_share = 1.0 - 51 / 255.0;
    EXPECT_NEAR(voices[0].left_volume, (64 - 40) / 64.0 * master * left_share * 65280, 1.0);
    for (int32_t t = 0; t < 7; ++t) {
        song->tick_fn(song);
    }
    // D04 twice (40 down) then the E00 row, then DF2 once.
    EXPECT_NEAR(voices[0].left_volume, (64 - 40 - 2) / 64.0 * master * left_share * 65280, 1.0);
    EXPECT_NEAR(voice_hz(voices[0]), 14317056.0 / (1712 + 5 * 16), 0.01);
    free_song(song);
    audio_close();
}

TEST(St3Playback, NoteCutAndPeriodZeroStopTheSound)
{
    const std::vector<S3mCell> cells = {{0, 0, 0x40, 1, 255, 0, 0}, {1, 0, 254, 0, 255, 0, 0},
                                        {2, 1, 0x40, 1, 255, 6, 0xDF}};
    Song* song = load_memory_module(build_s3m(cells, std::vector<uint8_t>(4000, 0xC0), 8363, true));
    ASSERT_NE(song, nullptr);
    run_ticks(song, PLAYBACK_ST3, 6);
    EXPECT_GT(voices[0].left_volume, 0);
    song->tick_fn(song);
    EXPECT_EQ(voices[0].left_volume, 0);
    for (int32_t t = 0; t < 11; ++t) {
        song->tick_fn(song);
    }
    // FDF slides the period by 892 a tick: from 1712 it reaches 0 and the note stops.
    EXPECT_EQ(voices[1].right_volume, 0);
    free_song(song);
    audio_close();
}

TEST(ModulePlayback, ModesPlayTheFormatsTheyKnow)
{
    EXPECT_EQ(format_playback(FORMAT_MOD), &PLAYBACK_PT2);
    EXPECT_EQ(format_playback(FORMAT_S3M), &PLAYBACK_ST3);
    EXPECT_EQ(format_playback(FORMAT_XM), &PLAYBACK_FT2);
    EXPECT_STREQ(playback_names(FORMAT_MOD), "pt2, ft2, intro");
    EXPECT_STREQ(playback_names(FORMAT_S3M), "st3");
    EXPECT_FALSE(PLAYBACK_ST3.formats & format_bit(FORMAT_MOD));
    EXPECT_FALSE(PLAYBACK_PT2.formats & format_bit(FORMAT_XM));
    EXPECT_STREQ(unplayed_module_kind(reinterpret_cast<const uint8_t*>("MMD0...."), 8), "an MED module");
    EXPECT_EQ(unplayed_module_kind(reinterpret_cast<const uint8_t*>("hello..."), 8), nullptr);
}

}  // namespace
