// it_test.cpp -- the IT loader (cells, samples and their two loop views, envelopes, compressed
// samples, cut-short files) and the it playback mode (new note actions, duplicate checks, key off
// into the main loop, fade-out, the one-pass end, the mode chosen by format).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "music/audio_output.h"
#include "music/load.h"
#include "music/playback_it.h"
#include "music/it_song.h"
#include "music/mixer.h"
#include "music/playback.h"
#include "music/song.h"
#include "support/it_builder.h"
#include "support/memory_meter.h"
#include "support/xm_builder.h"

namespace {

// A looping square wave of 64 frames.
ItSampleSpec looping_sample()
{
    std::vector<int8_t> frames(64);
    for (size_t k = 0; k < frames.size(); ++k) {
        frames[k] = k < 32 ? 100 : -100;
    }
    ItSampleSpec s = it_sample_8(frames);
    s.flags |= 16;  // loop
    s.loop_start = 0;
    s.loop_end = 64;
    return s;
}

ItModuleLayout one_channel(std::vector<ItCellSpec> cells, ItInstrumentSpec instrument = {})
{
    ItModuleLayout m;
    m.instruments = {instrument};
    m.samples = {looping_sample()};
    m.patterns = {ItPatternSpec{16, std::move(cells)}};
    return m;
}

struct Loaded {
    Song* song = nullptr;
    ~Loaded() { free_song(song); }
};

SongLoadError last_error = SONG_LOAD_OK;

// The module loaded and set to play in its own format's mode.
Song* load(const ItModuleLayout& layout)
{
    const std::vector<uint8_t> bytes = build_it(layout);
    Song* song = load_song(bytes.data(), static_cast<int32_t>(bytes.size()), &last_error);
    if (song != nullptr) {
        song_use_playback(song, format_playback(song->format));
    }
    return song;
}

// One tick of the song and the frames of mixing it lasts.
void run_tick(Song* song)
{
    song->tick_fn(song);
    std::vector<float> out(static_cast<size_t>(song->samples_per_tick) * 2);
    mix_voices(out.data(), song->samples_per_tick);
}

// Plays ticks of the song from its start in its own mode; the voices sounding after the last one.
int32_t play_ticks(Song* song, int32_t ticks)
{
    EXPECT_TRUE(audio_init_offline(44100));
    EXPECT_TRUE(song_start_offline(song));
    for (int32_t t = 0; t < ticks; ++t) {
        run_tick(song);
    }
    return it_voices_sounding();
}

// Writes bits lowest first, as IT's compressed blocks hold them.
struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bit = 0;
    void put(uint32_t value, int32_t width)
    {
        for (int32_t k = 0; k < width; ++k, ++bit) {
            if (bit / 8 >= bytes.size()) bytes.push_back(0);
            bytes[bit / 8] |= static_cast<uint8_t>(((value >> k) & 1) << (bit & 7));
        }
    }
    std::vector<uint8_t> block() const
    {
        std::vector<uint8_t> b = {static_cast<uint8_t>(bytes.size()), static_cast<uint8_t>(bytes.size() >> 8)};
        b.insert(b.end(), bytes.begin(), bytes.end());
        return b;
    }
};

}  // namespace

TEST(ItLoader, CellsSamplesAndInstrumentsReachTheSongModel)
{
    ItInstrumentSpec in;
    in.nna = IT_NNA_FADE;
    in.dct = IT_DCT_NOTE;
    in.fadeout = 256;
    in.volume = {IT_ENV_ON | IT_ENV_SUSTAIN, {{64, 0}, {32, 10}, {0, 20}}, 0, 0, 1, 1};
    in.pitch = {IT_ENV_ON | IT_ENV_FILTER, {{-32, 0}, {32, 5}}};
    ItModuleLayout m = one_channel({{0, 0, 60, 1, 64, 1, 3}, {1, 5, 255, -1, 130, 19, 0xB1}, {2, 2, 254}}, in);
    ItSampleSpec s = looping_sample();
    s.flags |= 32;  // a sustain loop inside the main loop
    s.sustain_start = 8;
    s.sustain_end = 24;
    s.convert = 0;  // unsigned bytes
    s.data.assign(64, 0x80);
    s.data[0] = 0xFF;
    m.samples = {s};
    Loaded l{load(m)};
    ASSERT_NE(l.song, nullptr) << song_load_error_text(last_error);
    EXPECT_EQ(l.song->format, FORMAT_IT);
    EXPECT_EQ(l.song->playback, &PLAYBACK_IT);
    EXPECT_STREQ(l.song->tracker_name, "Impulse Tracker 2.14");
    EXPECT_EQ(l.song->num_channels, 6);  // the highest channel written is 5
    const Note* row0 = pattern_row(&l.song->patterns[0], 0, l.song->num_channels);
    EXPECT_EQ(row0[0].note, 61);  // stored 60 (C-5) + 1
    EXPECT_EQ(row0[0].instrument, 1);
    EXPECT_EQ(row0[0].volume, 65);  // stored 64 + 1
    EXPECT_EQ(row0[0].effect, 1);
    EXPECT_EQ(row0[0].param, 3);
    const Note* row1 = pattern_row(&l.song->patterns[0], 1, l.song->num_channels);
    EXPECT_EQ(row1[5].note, NOTE_KEY_OFF);
    EXPECT_EQ(row1[5].volume, 131);
    EXPECT_EQ(pattern_row(&l.song->patterns[0], 2, l.song->num_channels)[2].note, IT_NOTE_CUT);

    const ItModule* it = it_module(l.song);
    ASSERT_NE(it, nullptr);
    ASSERT_EQ(it->num_samples, 1);
    const ItSample& smp = it->samples[0];
    EXPECT_EQ(smp.main.data[0], 0x7F00);  // unsigned 0xFF is the top of the signed range
    EXPECT_EQ(smp.main.data[1], 0);
    EXPECT_EQ(smp.main.loop_mode, LOOP_FORWARD);
    EXPECT_EQ(smp.main.loop_start + smp.main.loop_length, 64u);
    EXPECT_EQ(smp.main.data[64], smp.main.data[0]);  // the guard frame repeats the loop's start
    EXPECT_EQ(smp.sustain.data, smp.main.data);
    EXPECT_EQ(smp.sustain.loop_start, 8u);
    EXPECT_EQ(smp.sustain.loop_length, 16u);
    const ItInstrument& ins = it->instruments[0];
    EXPECT_EQ(ins.nna, IT_NNA_FADE);
    EXPECT_EQ(ins.fadeout, 256);
    EXPECT_EQ(ins.volume.count, 3);
    EXPECT_EQ(ins.volume.tick[2], 20);
    EXPECT_EQ(ins.volume.sustain_start, 1);
    // The filter envelope is kept as stored, though the mode does not filter.
    EXPECT_EQ(ins.pitch.flags, IT_ENV_ON | IT_ENV_FILTER);
    EXPECT_EQ(ins.pitch.value[0], -32);
}

// Every cut of a module either loads or is refused with a clear error, never reading past its end
// (the sanitizer build checks the reads) and never taking what it could not release.
TEST(ItLoader, EveryCutShortModuleLoadsOrIsRefusedCleanly)
{
    ItModuleLayout m = one_channel({{0, 0, 60, 1, -1, -1, 0}, {4, 0, 62, 1, 32, 4, 0x10}});
    const std::vector<uint8_t> whole = build_it(m);
    int32_t refused = 0;
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
        memory_meter_start();
        SongLoadError error = SONG_LOAD_OK;
        Song* song = load_song(bytes.data(), static_cast<int32_t>(bytes.size()), &error);
        if (song == nullptr) {
            ++refused;
            EXPECT_NE(error, SONG_LOAD_OK) << cut;
        }
        free_song(song);
        EXPECT_EQ(memory_meter_held(), 0) << cut;
        memory_meter_stop();
    }
    EXPECT_GT(refused, 190);  // at least every cut inside the header and the offset tables
}

// A compressed sample that claims more frames than the player holds for a file of its size is
// refused instead of unpacked.
TEST(ItLoader, CompressedSampleBeyondTheMemoryBoundIsRefused)
{
    ItModuleLayout m = one_channel({});
    m.samples[0].flags = 1 | 8;  // compressed
    m.samples[0].length = 0x0FFFFFFF;
    m.samples[0].data = {2, 0, 0, 0};
    const std::vector<uint8_t> bytes = build_it(m);
    memory_meter_start();
    SongLoadError error = SONG_LOAD_OK;
    Song* song = load_song(bytes.data(), static_cast<int32_t>(bytes.size()), &error);
    EXPECT_EQ(song, nullptr);
    EXPECT_EQ(error, SONG_LOAD_TOO_LARGE);
    EXPECT_LT(memory_meter_peak(), memory_bound(static_cast<int64_t>(build_it(m).size())));
    free_song(song);
    memory_meter_stop();
}

struct DecompressCase {
    bool sixteen;
    bool it215;
    std::vector<int16_t> expected;
};

class ItDecompressTest : public ::testing::TestWithParam<DecompressCase> {};

// One block that uses each of the three ways to change the bit width: values at the top width,
// a change to 4 bits by the top width's flag bit, values there, a change to 7 bits by the marker
// value of widths below 7, and a change back up by the border values of the widths in between.
TEST_P(ItDecompressTest, DeltasAcrossEveryWidthChange)
{
    const DecompressCase& c = GetParam();
    const int32_t top = c.sixteen ? 17 : 9;
    const int32_t bits = c.sixteen ? 16 : 8;
    BitWriter w;
    w.put(5, top);  // +5
    w.put(static_cast<uint32_t>(-3) & ((1u << top) - 1) & ~(1u << bits), top);  // -3
    w.put((1u << bits) | (4 - 1), top);  // width 4
    w.put(2, 4);  // +2
    w.put(0xF, 4);  // -1
    w.put(1u << 3, 4);  // marker: a new width follows
    w.put(7 - 1 - 1, c.sixteen ? 4 : 3);  // 6 + 1 = 7 (widths at or above the old one count one up)
    w.put(20, 7);  // +20
    const uint32_t border = ((c.sixteen ? 0xFFFFu : 0xFFu) >> (top - 7)) - (c.sixteen ? 8 : 4);
    w.put(border + (top - 1), 7);  // back to the top width
    w.put(1, top);  // +1
    const std::vector<uint8_t> block = w.block();
    std::vector<int16_t> out(c.expected.size(), 0x5555);
    ASSERT_TRUE(it_decompress(out.data(), static_cast<uint32_t>(out.size()), block.data(), block.size(), c.sixteen,
                              c.it215));
    EXPECT_EQ(out, c.expected);
    // The same block cut short: false, and nothing read past it.
    const std::vector<uint8_t> cut(block.begin(), block.end() - 2);
    EXPECT_FALSE(it_decompress(out.data(), static_cast<uint32_t>(out.size()), cut.data(), cut.size(), c.sixteen,
                               c.it215));
}

// Deltas 5, -3, 2, -1, 20, 1: their sums (8-bit values widened), or for 2.15 the sums of the sums.
INSTANTIATE_TEST_SUITE_P(Widths, ItDecompressTest,
                         ::testing::Values(DecompressCase{false, false, {5 << 8, 2 << 8, 4 << 8, 3 << 8, 23 << 8, 24 << 8}},
                                           DecompressCase{true, false, {5, 2, 4, 3, 23, 24}},
                                           DecompressCase{false, true, {5 << 8, 7 << 8, 11 << 8, 14 << 8, 37 << 8, 61 << 8}},
                                           DecompressCase{true, true, {5, 7, 11, 14, 37, 61}}));

struct NnaCase {
    const char* name;
    uint8_t nna;
    uint8_t dct;
    int32_t second_note;
    int32_t voices;  // sounding after the second note
};

class ItNnaTest : public ::testing::TestWithParam<NnaCase> {};

// Two notes on one channel: the new note action decides whether the first goes on beside the
// second, and the duplicate check cuts a first note of the same key (duplicate action cut).
TEST_P(ItNnaTest, NewNoteActionAndDuplicateCheck)
{
    ItInstrumentSpec in;
    in.nna = GetParam().nna;
    in.dct = GetParam().dct;
    in.dca = 0;
    Loaded l{load(one_channel({{0, 0, 60, 1}, {1, 0, GetParam().second_note, 1}}, in))};
    ASSERT_NE(l.song, nullptr);
    // Row 1 starts at tick 6; a cut voice has ramped out 5 ms later, within two more ticks.
    EXPECT_EQ(play_ticks(l.song, 6 + 3), GetParam().voices);
}

INSTANTIATE_TEST_SUITE_P(Actions, ItNnaTest,
                         ::testing::Values(NnaCase{"cut", IT_NNA_CUT, IT_DCT_OFF, 64, 1},
                                           NnaCase{"continue", IT_NNA_CONTINUE, IT_DCT_OFF, 64, 2},
                                           NnaCase{"off", IT_NNA_OFF, IT_DCT_OFF, 64, 2},
                                           NnaCase{"continue_duplicate_note", IT_NNA_CONTINUE, IT_DCT_NOTE, 60, 1},
                                           NnaCase{"continue_other_note", IT_NNA_CONTINUE, IT_DCT_NOTE, 64, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A key off lets the voice leave its sustain loop for the main loop; the fade-out then ends it.
TEST(ItPlayback, KeyOffLeavesTheSustainLoopAndFadesOut)
{
    ItInstrumentSpec in;
    in.fadeout = 512;  // two ticks from full to silence
    ItModuleLayout m = one_channel({{0, 0, 60, 1}, {1, 0, 255}}, in);
    m.samples[0].flags |= 32;
    m.samples[0].sustain_start = 16;
    m.samples[0].sustain_end = 32;
    Loaded l{load(m)};
    ASSERT_NE(l.song, nullptr);
    const ItSample& s = it_module(l.song)->samples[0];
    EXPECT_EQ(play_ticks(l.song, 3), 1);
    int32_t slot = -1;
    for (int32_t i = 0; i < MIXED_VOICES; ++i) {
        if (voices[i].sample != nullptr) slot = i;
    }
    ASSERT_GE(slot, 0);
    EXPECT_EQ(voices[slot].sample, &s.sustain);
    for (int32_t t = 3; t < 7; ++t) {
        run_tick(l.song);  // row 1: the key off (no volume envelope: the note fades)
    }
    EXPECT_EQ(voices[slot].sample, &s.main);
    for (int32_t t = 0; t < 4; ++t) {
        run_tick(l.song);
    }
    EXPECT_EQ(it_voices_sounding(), 0);
}

// One pass ends where the song comes back to a row it played: a jump back to order 0 on row 3.
TEST(ItPlayback, OnePassEndsWhereAJumpReturns)
{
    ItModuleLayout m = one_channel({{0, 0, 60, 1}, {3, 0, -1, -1, -1, 2, 0}});
    Loaded l{load(m)};
    ASSERT_NE(l.song, nullptr);
    ASSERT_TRUE(audio_init_offline(44100));
    ASSERT_TRUE(song_start_offline(l.song));
    int32_t ticks = 0;
    while (!it_pass_ended(l.song) && ticks < 1000) {
        run_tick(l.song);
        ++ticks;
    }
    EXPECT_EQ(ticks, 4 * 6 + 1);  // four rows of six ticks, then the first tick of row 0 again
}

// An IT song plays only in the it mode, its format's own; the other modes do not take IT songs.
TEST(ItPlayback, OnlyTheItModePlaysAnItSong)
{
    Loaded l{load(one_channel({{0, 0, 60, 1}}))};
    ASSERT_NE(l.song, nullptr);
    EXPECT_EQ(l.song->format, FORMAT_IT);
    EXPECT_EQ(format_playback(FORMAT_IT), &PLAYBACK_IT);
    EXPECT_EQ(l.song->playback, &PLAYBACK_IT);
    for (const Playback* mode : {&PLAYBACK_FT2, &PLAYBACK_INTRO, &PLAYBACK_PT2, &PLAYBACK_ST3}) {
        EXPECT_EQ(mode->formats & format_bit(FORMAT_IT), 0u) << mode->name;
    }
    EXPECT_EQ(PLAYBACK_IT.formats, format_bit(FORMAT_IT));
    EXPECT_EQ(find_playback("it"), &PLAYBACK_IT);
}
