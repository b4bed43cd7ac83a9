// load_xm_test.cpp -- the XM loader on small built modules: header, cells, samples, envelopes,
// the refusals, truncation and failed allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "music/audio_output.h"
#include "music/playback_intro.h"
#include "music/song.h"
#include "support/memory_meter.h"
#include "support/xm_builder.h"

namespace {

// A song loaded from module bytes, freed at the end of the scope.
struct Loaded {
    Song* song;
    explicit Loaded(const std::vector<uint8_t>& bytes) : song(load_memory_module(bytes)) {}
    ~Loaded() { free_song(song); }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
};

std::vector<int8_t> ramp8(size_t frames)
{
    std::vector<int8_t> values(frames);
    for (size_t k = 0; k < frames; ++k) {
        values[k] = static_cast<int8_t>(k * 7 - 100);
    }
    return values;
}

// One channel, one empty pattern and one instrument holding the given samples.
XmModule module_with_samples(const std::vector<XmSample>& samples)
{
    XmModule module;
    module.num_channels = 1;
    module.patterns.push_back(XmPattern{});
    XmInstrument instrument;
    instrument.samples = samples;
    module.instruments.push_back(instrument);
    return module;
}

XmSample sample8(size_t frames, uint8_t type = 0, uint32_t loop_start = 0, uint32_t loop_length = 0)
{
    XmSample sample;
    sample.data = xm_delta_8(ramp8(frames));
    sample.type = type;
    sample.loop_start = loop_start;
    sample.loop_length = loop_length;
    return sample;
}

TEST(SongLoaderHeader, FieldsLoadUnchanged)
{
    struct Case {
        uint16_t song_length, restart, channels, flags, speed, bpm;
        const char* tracker;
    };
    const Case cases[] = {
        {8, 0, 18, 1, 9, 156, "FastTracker v2.00   "},
        {1, 0, 1, 0, 31, 32, "OpenMPT 1.20.01.04"},
        {256, 255, 32, 1, 1, 255, "twenty characters!!!"},
        {3, 2, 7, 0, 6, 125, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        XmModule module;
        module.tracker = c.tracker;
        module.song_length = c.song_length;
        module.restart_position = c.restart;
        module.num_channels = c.channels;
        module.flags = c.flags;
        module.default_speed = c.speed;
        module.default_bpm = c.bpm;
        module.patterns.push_back(XmPattern{});
        Loaded loaded(build_xm(module));
        ASSERT_NE(loaded.song, nullptr);
        const Song& song = *loaded.song;
        EXPECT_EQ(song.song_length, c.song_length);
        EXPECT_EQ(song.restart_position, c.restart);
        EXPECT_EQ(song.num_channels, c.channels);
        EXPECT_EQ(song.flags, c.flags);
        EXPECT_EQ(song.default_speed, c.speed);
        EXPECT_EQ(song.default_bpm, c.bpm);
        EXPECT_STREQ(song.tracker_name, c.tracker);
        EXPECT_EQ(song.default_global_volume, 64);
        EXPECT_NE(song.tick_fn, nullptr);
        EXPECT_EQ(memory_load_error(), SONG_LOAD_OK);
    }
}

// The shape of the program's own module: 8 orders over 5 patterns, 18 channels, 14 instruments
// of which five have no samples.
TEST(SongLoaderHeader, ShowModuleShape)
{
    XmModule module;
    module.song_length = 8;
    const uint8_t orders[8] = {2, 3, 0, 0, 1, 1, 4, 4};
    std::copy(orders, orders + 8, module.orders);
    module.num_channels = 18;
    module.default_speed = 9;
    module.default_bpm = 156;
    for (int p = 0; p < 5; ++p) {
        XmPattern pattern;
        pattern.cells.resize(64 * 18);
        pattern.cells[p * 18 + p] = {static_cast<uint8_t>(49 + p), static_cast<uint8_t>(1 + p), 0x40, 0x0A, 0x0F};
        module.patterns.push_back(pattern);
    }
    for (int i = 0; i < 14; ++i) {
        XmInstrument instrument;
        if (i % 3 != 1) {
            instrument.samples.push_back(sample8(40 + i, 1, 4, 8));
        }
        module.instruments.push_back(instrument);
    }
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    const Song& song = *loaded.song;
    EXPECT_EQ(song.song_length, 8);
    EXPECT_EQ(std::vector<uint8_t>(song.orders, song.orders + 8), std::vector<uint8_t>(orders, orders + 8));
    EXPECT_EQ(song.num_channels, 18);
    EXPECT_EQ(song.patterns_used, 5);
    EXPECT_EQ(song.num_pattern_slots, 5);
    EXPECT_EQ(song.num_instruments, 14);
    EXPECT_EQ(song.flags & SONG_LINEAR_FREQUENCY, 1);
    for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(song.patterns[p].rows, 64);
        const Note& note = song.patterns[p].notes[p * 18 + p];
        EXPECT_EQ(note.note, 49 + p);
        EXPECT_EQ(note.instrument, 1 + p);
        EXPECT_EQ(note.volume, 0x40);
        EXPECT_EQ(note.effect, 0x0A);
        EXPECT_EQ(note.param, 0x0F);
    }
    int without_samples = 0;
    for (int i = 0; i < 14; ++i) {
        const Instrument& instrument = song.instruments[i];
        without_samples += instrument.num_samples == 0;
        for (int j = 0; j < instrument.num_samples; ++j) {
            EXPECT_EQ(instrument.samples[j]->bits, 16);
            EXPECT_EQ(instrument.samples[j]->length, 40u + i);
        }
        for (int j = instrument.num_samples; j < MAX_INSTRUMENT_SAMPLES; ++j) {
            EXPECT_EQ(instrument.samples[j], &empty_sample);
        }
    }
    EXPECT_EQ(without_samples, 5);
}

TEST(SongLoaderHeader, AnyDifferenceInTheIdentificationRefuses)
{
    const std::vector<uint8_t> good = build_xm(module_with_samples({}));
    {
        Loaded loaded(good);
        ASSERT_NE(loaded.song, nullptr);
    }
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> bad = good;
        bad[i] ^= 0x20;
        Loaded loaded(bad);
        EXPECT_EQ(loaded.song, nullptr);
        EXPECT_EQ(memory_load_error(), SONG_LOAD_NOT_XM);
    }
}

TEST(SongLoaderHeader, ChannelsBeyondThePlayerRefuse)
{
    const struct {
        uint16_t channels;
        bool loads;
    } cases[] = {{0, true}, {32, true}, {33, false}, {64, false}, {0xFFFF, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        XmModule module;
        module.num_channels = c.channels;
        module.patterns.push_back(XmPattern{});
        module.patterns[0].rows = 2;
        Loaded loaded(build_xm(module));
        EXPECT_EQ(loaded.song != nullptr, c.loads);
        EXPECT_EQ(memory_load_error(), c.loads ? SONG_LOAD_OK : SONG_LOAD_TOO_MANY_CHANNELS);
    }
}

TEST(SongLoaderHeader, RestartAndSongLengthStayInTheOrderTable)
{
    const struct {
        uint16_t song_length, restart;
        int16_t expected_length, expected_restart;
    } cases[] = {
        {8, 7, 8, 7}, {8, 8, 8, 0}, {8, 200, 8, 0}, {8, 0xFFFF, 8, 0},
        {0, 0, 0, 0}, {1, 1, 1, 0}, {256, 255, 256, 255}, {300, 255, 256, 255}, {0xFFFF, 256, 256, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.song_length << " " << c.restart);
        XmModule module;
        module.song_length = c.song_length;
        module.restart_position = c.restart;
        module.patterns.push_back(XmPattern{});
        Loaded loaded(build_xm(module));
        ASSERT_NE(loaded.song, nullptr);
        EXPECT_EQ(loaded.song->song_length, c.expected_length);
        EXPECT_EQ(loaded.song->restart_position, c.expected_restart);
    }
}

TEST(SongLoaderPatterns, PackedCells)
{
    XmModule module;
    module.num_channels = 3;
    XmPattern pattern;
    pattern.rows = 1;
    // 0x81 note only; 0x98 effect and parameter; then an unpacked five-byte cell.
    pattern.packed = {0x81, 0x31, 0x98, 0x0C, 0x20, 0x30, 0x02, 0x45, 0x0E, 0xC7};
    module.patterns.push_back(pattern);
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    const Note* notes = loaded.song->patterns[0].notes;
    const Note expected[3] = {{0x31, 0, 0, 0, 0}, {0, 0, 0, 12, 32}, {0x30, 2, 0x45, 0x0E, 0xC7}};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(notes[c].note, expected[c].note);
        EXPECT_EQ(notes[c].instrument, expected[c].instrument);
        EXPECT_EQ(notes[c].volume, expected[c].volume);
        EXPECT_EQ(notes[c].effect, expected[c].effect);
        EXPECT_EQ(notes[c].param, expected[c].param);
    }
}

TEST(SongLoaderPatterns, NoteAndInstrumentNumbers)
{
    const struct {
        uint8_t stored, expected;
    } notes[] = {{1, 1}, {96, 96}, {97, NOTE_KEY_OFF}, {98, 0}, {127, 0}, {128, 0}, {200, 0}, {254, 0}, {255, 255}};
    const struct {
        uint8_t stored, expected;
    } instruments[] = {{1, 1}, {127, 127}, {128, 128}, {129, 0}, {200, 0}, {255, 0}};
    XmModule module;
    module.num_channels = 1;
    XmPattern pattern;
    pattern.rows = std::size(notes) + std::size(instruments);
    for (const auto& n : notes) {
        pattern.cells.push_back({n.stored, 0, 0, 0, 0});
    }
    for (const auto& i : instruments) {
        pattern.cells.push_back({0, i.stored, 0, 0, 0});
    }
    module.patterns.push_back(pattern);
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    const Note* cells = loaded.song->patterns[0].notes;
    for (size_t r = 0; r < std::size(notes); ++r) {
        EXPECT_EQ(cells[r].note, notes[r].expected) << "stored note " << int(notes[r].stored);
    }
    for (size_t r = 0; r < std::size(instruments); ++r) {
        EXPECT_EQ(cells[std::size(notes) + r].instrument, instruments[r].expected)
            << "stored instrument " << int(instruments[r].stored);
    }
}

// Unpacked cells (no bit 7) carry notes 98 to 127 too.
TEST(SongLoaderPatterns, UnpackedHighNotesAreNoNote)
{
    XmModule module;
    module.num_channels = 2;
    XmPattern pattern;
    pattern.rows = 1;
    pattern.packed = {0x62, 0x01, 0x10, 0x00, 0x00, 0x61, 0x01, 0x10, 0x00, 0x00};
    module.patterns.push_back(pattern);
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    EXPECT_EQ(loaded.song->patterns[0].notes[0].note, 0);
    EXPECT_EQ(loaded.song->patterns[0].notes[0].instrument, 1);
    EXPECT_EQ(loaded.song->patterns[0].notes[1].note, NOTE_KEY_OFF);
}

TEST(SongLoaderPatterns, PackedSizeZeroReadsNothing)
{
    XmModule module;
    module.num_channels = 2;
    XmPattern empty;
    empty.packed_size = 0;
    XmPattern next;
    next.rows = 2;
    next.cells = {{}, {}, {}, {60, 1, 0, 0, 0}};
    module.patterns = {empty, next};
    module.instruments.push_back(XmInstrument{});
    module.instruments[0].samples.push_back(sample8(16));
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    const Pattern& first = loaded.song->patterns[0];
    ASSERT_EQ(first.rows, 64);
    EXPECT_EQ(first.notes, nullptr) << "empty cells are not stored";
    for (int row = 0; row < 64; ++row) {
        const Note* cells = pattern_row(&first, row, 2);
        ASSERT_NE(cells, nullptr) << row;
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(cells[c].note | cells[c].instrument | cells[c].volume | cells[c].effect | cells[c].param, 0);
        }
    }
    EXPECT_EQ(pattern_row(&first, 64, 2), nullptr);
    EXPECT_EQ(loaded.song->patterns[1].rows, 2);
    EXPECT_EQ(loaded.song->patterns[1].notes[3].note, 60);
    EXPECT_EQ(loaded.song->instruments[0].samples[0]->length, 16u);
}

TEST(SongLoaderPatterns, OrderTableNamesMissingPatterns)
{
    XmModule module;
    module.num_channels = 3;
    module.song_length = 4;
    const uint8_t orders[4] = {0, 7, 4, 2};
    std::copy(orders, orders + 4, module.orders);
    module.orders[4] = 200;  // beyond song_length: not counted
    for (int p = 0; p < 5; ++p) {
        XmPattern pattern;
        pattern.rows = static_cast<uint16_t>(10 + p);
        module.patterns.push_back(pattern);
    }
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    EXPECT_EQ(loaded.song->patterns_used, 8);
    EXPECT_EQ(loaded.song->num_pattern_slots, 8);
    EXPECT_EQ(loaded.song->patterns[4].rows, 14);
    for (int p = 5; p < 8; ++p) {
        const Pattern& pattern = loaded.song->patterns[p];
        ASSERT_EQ(pattern.rows, 64);
        for (int row = 0; row < 64; ++row) {
            const Note* cells = pattern_row(&pattern, row, 3);
            ASSERT_NE(cells, nullptr);
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(cells[c].note | cells[c].effect, 0);
            }
        }
    }
}

TEST(SongLoaderPatterns, StoredPatternsBeyondTheOrderTableStay)
{
    XmModule module;
    module.song_length = 0;
    module.patterns.resize(3);
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    EXPECT_EQ(loaded.song->patterns_used, 0);
    EXPECT_EQ(loaded.song->num_pattern_slots, 3);
}

struct SampleCase {
    const char* what;
    uint32_t stored_length;  // bytes
    uint8_t type;
    uint32_t loop_start, loop_length;  // bytes
    uint32_t length;  // frames
    uint8_t loop_mode;
    uint32_t expected_start, expected_length;
};

TEST(SongLoaderSamples, LengthsAndLoops)
{
    const SampleCase cases[] = {
        {"no loop", 100, 0x00, 10, 20, 100, LOOP_NONE, 0, 100},
        {"forward", 100, 0x01, 10, 20, 100, LOOP_FORWARD, 10, 20},
        {"ping-pong", 100, 0x02, 10, 20, 100, LOOP_PINGPONG, 10, 20},
        {"both bits: ping-pong wins", 100, 0x03, 10, 20, 100, LOOP_PINGPONG, 10, 20},
        {"loop length 0", 100, 0x01, 10, 0, 100, LOOP_NONE, 0, 100},
        {"16-bit 1001 bytes", 1001, 0x10, 0, 0, 500, LOOP_NONE, 0, 500},
        {"16-bit loop halved", 200, 0x11, 21, 41, 100, LOOP_FORWARD, 10, 20},
        {"16-bit loop of one byte", 200, 0x11, 20, 1, 100, LOOP_NONE, 0, 100},
        {"loop to the last frame", 100, 0x01, 90, 10, 100, LOOP_FORWARD, 90, 10},
        {"loop past the end is cut", 100, 0x01, 90, 20, 100, LOOP_FORWARD, 90, 10},
        {"ping-pong past the end is cut", 100, 0x02, 0, 0xFFFFFFFF, 100, LOOP_PINGPONG, 0, 100},
        {"loop starting at the end", 100, 0x01, 100, 10, 100, LOOP_NONE, 0, 100},
        {"loop starting past the end", 100, 0x02, 0xFFFFFFF0, 0x20, 100, LOOP_NONE, 0, 100},
        {"empty sample with a loop", 0, 0x01, 0, 10, 0, LOOP_NONE, 0, 0},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.what);
        XmSample sample;
        sample.data.assign(c.stored_length, 0);
        sample.type = c.type;
        sample.loop_start = c.loop_start;
        sample.loop_length = c.loop_length;
        Loaded loaded(build_xm(module_with_samples({sample})));
        ASSERT_NE(loaded.song, nullptr);
        const Sample& loaded_sample = *loaded.song->instruments[0].samples[0];
        EXPECT_EQ(loaded_sample.length, c.length);
        EXPECT_EQ(loaded_sample.loop_mode, c.loop_mode);
        EXPECT_EQ(loaded_sample.loop_start, c.expected_start);
        EXPECT_EQ(loaded_sample.loop_length, c.expected_length);
        EXPECT_EQ(loaded_sample.data == nullptr, c.length == 0);
        if (loaded_sample.data) {
            EXPECT_EQ(loaded_sample.bits, 16);
            // The guard frame after the loop lies inside the buffer (the sanitizers check the access).
            volatile int16_t guard = loaded_sample.data[loaded_sample.loop_start + loaded_sample.loop_length];
            (void)guard;
        }
    }
}

TEST(SongLoaderSamples, HeaderFields)
{
    XmSample sample = sample8(8);
    sample.volume = 48;
    sample.finetune = -128;
    sample.pan = 255;
    sample.relative_note = -12;
    XmSample other = sample8(4);
    other.finetune = 127;
    other.pan = 0;
    other.relative_note = 24;
    Loaded loaded(build_xm(module_with_samples({sample, other})));
    ASSERT_NE(loaded.song, nullptr);
    const Sample& first = *loaded.song->instruments[0].samples[0];
    const Sample& second = *loaded.song->instruments[0].samples[1];
    EXPECT_EQ(first.volume, 48);
    EXPECT_EQ(first.finetune, -128);
    EXPECT_EQ(first.pan, 255);
    EXPECT_EQ(first.relative_note, -12);
    EXPECT_EQ(second.finetune, 127);
    EXPECT_EQ(second.pan, 0);
    EXPECT_EQ(second.relative_note, 24);
}

TEST(SongLoaderSamples, DeltaDecodingWidensTo16Bits)
{
    const std::vector<int8_t> values8 = {0, 127, -128, -1, 5, 1, -100};
    const std::vector<int16_t> values16 = {0, 32767, -32768, -1, 1234, -4321, 256};
    XmSample eight;
    eight.data = xm_delta_8(values8);
    XmSample sixteen;
    sixteen.data = xm_delta_16(values16);
    sixteen.type = 0x10;
    Loaded loaded(build_xm(module_with_samples({eight, sixteen})));
    ASSERT_NE(loaded.song, nullptr);
    const Sample& a = *loaded.song->instruments[0].samples[0];
    const Sample& b = *loaded.song->instruments[0].samples[1];
    ASSERT_EQ(a.length, values8.size());
    ASSERT_EQ(b.length, values16.size());
    for (size_t k = 0; k < values8.size(); ++k) {
        EXPECT_EQ(a.data[k], values8[k] * 256) << k;
    }
    for (size_t k = 0; k < values16.size(); ++k) {
        EXPECT_EQ(b.data[k], values16[k]) << k;
    }
    // Without a loop the frame after the end and the padding stay 0.
    for (size_t k = values8.size(); k < values8.size() + 8; ++k) {
        EXPECT_EQ(a.data[k], 0) << k;
    }
}

TEST(SongLoaderSamples, GuardFrames)
{
    const struct {
        const char* what;
        uint8_t type;
        uint32_t loop_start, loop_length, frames;
        uint32_t guard, copied_from;  // frame guard equals frame copied_from
    } cases[] = {
        {"forward", 0x01, 10, 20, 64, 30, 10},
        {"ping-pong", 0x02, 10, 20, 64, 30, 29},
        {"forward to the end", 0x01, 10, 54, 64, 64, 10},
        {"ping-pong to the end", 0x02, 0, 64, 64, 64, 63},
        {"forward cut at the end", 0x01, 40, 100, 64, 64, 40},
        {"16-bit forward", 0x11, 20, 40, 32, 30, 10},
        {"16-bit ping-pong", 0x12, 20, 40, 32, 30, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XmSample sample;
        if (c.type & 0x10) {
            std::vector<int16_t> values(c.frames);
            for (uint32_t k = 0; k < c.frames; ++k) {
                values[k] = static_cast<int16_t>(k * 1000 - 16000);
            }
            sample.data = xm_delta_16(values);
        } else {
            sample.data = xm_delta_8(ramp8(c.frames));
        }
        sample.type = c.type;
        sample.loop_start = c.loop_start;
        sample.loop_length = c.loop_length;
        Loaded loaded(build_xm(module_with_samples({sample})));
        ASSERT_NE(loaded.song, nullptr);
        const Sample& s = *loaded.song->instruments[0].samples[0];
        EXPECT_EQ(s.loop_start + s.loop_length, c.guard);
        EXPECT_NE(s.data[c.copied_from], 0);
        EXPECT_EQ(s.data[c.guard], s.data[c.copied_from]);
        EXPECT_EQ(s.data[c.frames + 1], 0);
    }
}

TEST(SongLoaderSamples, SixteenLoadSeventeenRefuse)
{
    for (size_t count : {size_t{16}, size_t{17}}) {
        SCOPED_TRACE(count);
        std::vector<XmSample> samples;
        for (size_t j = 0; j < count; ++j) {
            samples.push_back(sample8(4 + j));
        }
        XmModule module = module_with_samples({sample8(3)});
        XmInstrument crowded;
        crowded.samples = samples;
        module.instruments.push_back(crowded);
        Loaded loaded(build_xm(module));
        if (count == 16) {
            ASSERT_NE(loaded.song, nullptr);
            const Instrument& instrument = loaded.song->instruments[1];
            ASSERT_EQ(instrument.num_samples, 16);
            for (int j = 0; j < 16; ++j) {
                EXPECT_EQ(instrument.samples[j]->length, 4u + j);
            }
        } else {
            EXPECT_EQ(loaded.song, nullptr);
            EXPECT_EQ(memory_load_error(), SONG_LOAD_TOO_MANY_SAMPLES);
        }
    }
}

TEST(SongLoaderSamples, EmptySamplesStoreNoData)
{
    XmModule module = module_with_samples({sample8(5), sample8(0), sample8(6)});
    module.instruments.push_back(module.instruments[0]);
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    for (int i = 0; i < 2; ++i) {
        const Instrument& instrument = loaded.song->instruments[i];
        EXPECT_EQ(instrument.samples[1]->data, nullptr);
        EXPECT_EQ(instrument.samples[2]->length, 6u);
        EXPECT_EQ(instrument.samples[2]->data[5], ramp8(6)[5] * 256);
    }
}

TEST(SongLoaderInstruments, FadeOutIsDoubledIn16Bits)
{
    const struct {
        uint16_t stored, expected;
    } cases[] = {{0, 0}, {1, 2}, {256, 512}, {0x7FFF, 0xFFFE}, {0x8000, 0}, {0xFFFF, 0xFFFE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        XmModule module = module_with_samples({sample8(4)});
        module.instruments[0].fadeout = c.stored;
        Loaded loaded(build_xm(module));
        ASSERT_NE(loaded.song, nullptr);
        EXPECT_EQ(loaded.song->instruments[0].fadeout, c.expected);
    }
}

TEST(SongLoaderInstruments, NoteMapAndEnvelopePoints)
{
    XmModule module = module_with_samples({sample8(4), sample8(4)});
    XmInstrument& stored = module.instruments[0];
    for (int n = 0; n < 96; ++n) {
        stored.note_sample[n] = static_cast<uint8_t>(n % 2);
    }
    for (int p = 0; p < 12; ++p) {
        stored.volume_points[p] = {static_cast<uint16_t>(p * 300), static_cast<uint16_t>(64 - p)};
        stored.pan_points[p] = {static_cast<uint16_t>(p * 7 + 0x100), static_cast<uint16_t>(p * 5)};
    }
    stored.num_volume_points = 12;
    stored.num_pan_points = 3;
    stored.vibrato_type = 2;
    stored.vibrato_sweep = 3;
    stored.vibrato_depth = 4;
    stored.vibrato_rate = 5;
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    const Instrument& instrument = loaded.song->instruments[0];
    for (int n = 0; n < 96; ++n) {
        EXPECT_EQ(instrument.note_sample[n], n % 2);
    }
    for (int p = 0; p < 12; ++p) {
        EXPECT_EQ(instrument.volume_points[p].x, p * 300);
        EXPECT_EQ(instrument.volume_points[p].y, 64 - p);
        EXPECT_EQ(instrument.pan_points[p].x, p * 7 + 0x100);
        EXPECT_EQ(instrument.pan_points[p].y, p * 5);
    }
    EXPECT_EQ(instrument.num_volume_points, 12);
    EXPECT_EQ(instrument.num_pan_points, 3);
    EXPECT_EQ(instrument.vibrato_type, 2);
    EXPECT_EQ(instrument.vibrato_sweep, 3);
    EXPECT_EQ(instrument.vibrato_depth, 4);
    EXPECT_EQ(instrument.vibrato_rate, 5);
}

TEST(SongLoaderInstruments, EnvelopeCountsTypesAndIndices)
{
    struct Expected {
        uint8_t points, sustain, loop_start, loop_end, type;
    };
    const struct {
        const char* what;
        Expected stored, loaded;
    } cases[] = {
        {"one point clears the type", {1, 0, 0, 0, 7}, {1, 0, 0, 0, 0}},
        {"no points", {0, 3, 4, 5, 1}, {0, 0, 0, 0, 0}},
        {"two points keep the type", {2, 1, 0, 1, 7}, {2, 1, 0, 1, 7}},
        {"twelve points, last indices", {12, 11, 10, 11, 5}, {12, 11, 10, 11, 5}},
        {"thirteen points: the loop ends past the twelve held", {13, 12, 0, 12, 7}, {12, 11, 0, 11, 3}},
        {"255 points", {255, 200, 100, 255, 3}, {12, 11, 11, 11, 3}},
        {"indices past the points: no loop", {4, 9, 5, 20, 7}, {4, 3, 3, 3, 3}},
        {"loop end just past the points", {4, 1, 2, 4, 6}, {4, 1, 2, 3, 2}},
        {"loop end on the last point", {4, 1, 2, 3, 6}, {4, 1, 2, 3, 6}},
        {"only the sustain past the points", {4, 9, 0, 2, 7}, {4, 3, 0, 2, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XmModule module = module_with_samples({sample8(4)});
        XmInstrument& stored = module.instruments[0];
        stored.num_volume_points = c.stored.points;
        stored.volume_sustain = c.stored.sustain;
        stored.volume_loop_start = c.stored.loop_start;
        stored.volume_loop_end = c.stored.loop_end;
        stored.volume_type = c.stored.type;
        stored.num_pan_points = c.stored.points;
        stored.pan_sustain = c.stored.sustain;
        stored.pan_loop_start = c.stored.loop_start;
        stored.pan_loop_end = c.stored.loop_end;
        stored.pan_type = c.stored.type;
        Loaded loaded(build_xm(module));
        ASSERT_NE(loaded.song, nullptr);
        const Instrument& instrument = loaded.song->instruments[0];
        EXPECT_EQ(instrument.num_volume_points, c.loaded.points);
        EXPECT_EQ(instrument.volume_sustain, c.loaded.sustain);
        EXPECT_EQ(instrument.volume_loop_start, c.loaded.loop_start);
        EXPECT_EQ(instrument.volume_loop_end, c.loaded.loop_end);
        EXPECT_EQ(instrument.volume_type, c.loaded.type);
        EXPECT_EQ(instrument.num_pan_points, c.loaded.points);
        EXPECT_EQ(instrument.pan_sustain, c.loaded.sustain);
        EXPECT_EQ(instrument.pan_loop_start, c.loaded.loop_start);
        EXPECT_EQ(instrument.pan_loop_end, c.loaded.loop_end);
        EXPECT_EQ(instrument.pan_type, c.loaded.type);
    }
}

// A volume envelope whose loop ends past its points plays through to its last point and finishes
// there, instead of looping back from it.
TEST(SongLoaderInstruments, EnvelopeLoopEndingPastThePointsFinishes)
{
    XmModule module = module_with_samples({sample8(4)});
    XmInstrument& stored = module.instruments[0];
    stored.num_volume_points = 3;
    stored.volume_points[0] = {0, 64};
    stored.volume_points[1] = {4, 32};
    stored.volume_points[2] = {8, 8};
    stored.volume_loop_start = 0;
    stored.volume_loop_end = 5;
    stored.volume_type = ENV_ON | ENV_LOOP;
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    const Instrument& in = loaded.song->instruments[0];
    SongChannel ch{};
    reset_channel(&ch, &empty_sample);
    for (int32_t tick = 0; tick < 20 && !ch.env_done; ++tick) {
        step_envelope(&ch, in.volume_points, in.num_volume_points, in.volume_type, in.volume_sustain,
                      in.volume_loop_start, in.volume_loop_end, volume_envelope_state(&ch), UPDATE_VOLUME);
    }
    EXPECT_EQ(ch.env_done, 1);
    EXPECT_EQ(ch.env_volume, 8);
}

// The instrument header size says where the sample headers start; bytes beyond the fields are skipped.
TEST(SongLoaderInstruments, HeaderSizeIsHonouredForTheSampleHeaders)
{
    for (int64_t header_size : {263, 300}) {
        SCOPED_TRACE(header_size);
        XmModule module = module_with_samples({sample8(9, 1, 2, 3)});
        module.instruments[0].header_size = header_size;
        XmInstrument empty;
        empty.header_size = header_size;
        module.instruments.insert(module.instruments.begin(), empty);
        Loaded loaded(build_xm(module));
        ASSERT_NE(loaded.song, nullptr);
        EXPECT_EQ(loaded.song->instruments[0].num_samples, 0);
        EXPECT_EQ(loaded.song->instruments[0].samples[0], &empty_sample);
        const Sample& sample = *loaded.song->instruments[1].samples[0];
        EXPECT_EQ(sample.length, 9u);
        EXPECT_EQ(sample.loop_start, 2u);
        EXPECT_EQ(sample.loop_length, 3u);
    }
}

TEST(SongLoaderInstruments, NoInstruments)
{
    XmModule module;
    module.patterns.push_back(XmPattern{});
    Loaded loaded(build_xm(module));
    ASSERT_NE(loaded.song, nullptr);
    EXPECT_EQ(loaded.song->num_instruments, 0);
    EXPECT_EQ(loaded.song->instruments, nullptr);
}

// A module touching every part of the format, for the truncation and allocation tests.
std::vector<uint8_t> full_module()
{
    XmModule module;
    module.num_channels = 3;
    module.song_length = 3;
    module.orders[0] = 0;
    module.orders[1] = 2;
    module.orders[2] = 1;
    XmPattern pattern;
    pattern.rows = 4;
    pattern.cells = {{49, 1, 0x30, 0, 0}, {}, {97, 0, 0, 0x0E, 0xC3}, {50, 2, 0x40, 0x0A, 0x01}};
    XmPattern empty;
    empty.packed_size = 0;
    module.patterns = {pattern, empty};
    XmInstrument first;
    first.samples = {sample8(20, 1, 4, 8), sample8(0)};
    first.num_volume_points = 2;
    first.volume_type = ENV_ON;
    XmSample wide;
    wide.data = xm_delta_16({1, -2, 300, -400, 5000, 6});
    wide.type = 0x12;
    wide.loop_start = 2;
    wide.loop_length = 6;
    XmInstrument second;
    second.samples = {wide, sample8(7)};
    module.instruments = {first, XmInstrument{}, second};
    return build_xm(module);
}

TEST(SongLoaderTruncation, EveryCutIsRefusedWithoutReadingOn)
{
    const std::vector<uint8_t> bytes = full_module();
    {
        Loaded loaded(bytes);
        ASSERT_NE(loaded.song, nullptr);
        EXPECT_EQ(memory_load_short_reads(), 0);
    }
    for (size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        Loaded loaded(std::vector<uint8_t>(bytes.begin(), bytes.begin() + size));
        ASSERT_EQ(loaded.song, nullptr);
        EXPECT_EQ(memory_load_error(), size == 0 ? SONG_LOAD_NOT_XM : SONG_LOAD_TRUNCATED);
        EXPECT_LE(memory_load_short_reads(), 1);
    }
}

TEST(SongLoaderTruncation, HugeSampleLengthIsRefusedBeforeAllocating)
{
    XmSample sample = sample8(16);
    sample.length = 0xFFFFFFF0;
    Loaded loaded(build_xm(module_with_samples({sample})));
    EXPECT_EQ(loaded.song, nullptr);
    EXPECT_EQ(memory_load_error(), SONG_LOAD_TRUNCATED);
}

// Counts the loader's live blocks and fails the allocation numbered fail_at (from 1).
int64_t allocations = 0;
int64_t fail_at = 0;
std::set<void*> live;

void* failing_alloc(size_t count, size_t size)
{
    if (++allocations == fail_at) {
        return nullptr;
    }
    void* memory = std::calloc(count, size);
    live.insert(memory);
    return memory;
}

void counted_release(void* memory)
{
    EXPECT_EQ(live.erase(memory), 1u) << "released a block the loader did not allocate";
    std::free(memory);
}

struct SongLoaderMemory : ::testing::Test {
    void SetUp() override
    {
        allocations = 0;
        fail_at = 0;
        live.clear();
        set_song_memory(failing_alloc, counted_release);
    }
    void TearDown() override { set_song_memory(nullptr, nullptr); }
};

TEST_F(SongLoaderMemory, EveryFailedAllocationEndsTheLoadCleanly)
{
    const std::vector<uint8_t> bytes = full_module();
    Song* song = load_memory_module(bytes);
    ASSERT_NE(song, nullptr);
    const int64_t needed = allocations;
    EXPECT_GT(needed, 10);
    EXPECT_TRUE(free_song(song));
    EXPECT_TRUE(live.empty());
    for (fail_at = 1; fail_at <= needed; ++fail_at) {
        SCOPED_TRACE(fail_at);
        allocations = 0;
        EXPECT_EQ(load_memory_module(bytes), nullptr);
        EXPECT_NE(memory_load_error(), SONG_LOAD_OK);
        EXPECT_TRUE(live.empty()) << live.size() << " blocks left";
    }
}

// What a module can make the loader hold is bounded by what it stores: patterns of empty cells
// hold no cells, a pattern's cells need a byte each, counts beyond the format are refused and header
// sizes never lead back over earlier bytes. The bound: 64 MiB + 8 x the file's size; the loader
// stays well inside it, at 8 x the size + 1 MiB.
struct BoundCase {
    const char* what;
    std::vector<uint8_t> bytes;
    SongLoadError error;
};

std::vector<BoundCase> bound_cases()
{
    std::vector<BoundCase> cases;
    {
        XmModule module;
        module.num_channels = 32;
        XmPattern bomb;
        bomb.rows = 65535;
        bomb.packed = {0};  // not written: only spares the builder packing the cells
        bomb.packed_size = 0;
        module.patterns.assign(200, bomb);
        cases.push_back({"200 empty patterns of 65535 rows", build_xm(module), SONG_LOAD_OK});
    }
    {
        XmModule module;
        module.num_channels = 32;
        XmPattern claim;
        claim.rows = 65535;
        claim.packed = {0x80, 0x80, 0x80, 0x80, 0x80};
        module.patterns = {claim};
        cases.push_back({"65535 rows claimed over 5 bytes", build_xm(module), SONG_LOAD_TRUNCATED});
    }
    {
        // Each pattern stores one byte yet claims 3968 rows of 32 cells, which the bytes after the
        // last pattern would hold: the loader must count each pattern's own bytes, not the file's.
        XmModule module;
        module.num_channels = 32;
        XmPattern claim;
        claim.rows = 3968;
        claim.packed = {0x80};
        module.patterns.assign(256, claim);
        std::vector<uint8_t> bytes = build_xm(module);
        bytes.resize(bytes.size() + 32 * 3968, 0);
        cases.push_back({"256 patterns of one byte over shared trailing bytes", bytes, SONG_LOAD_OK});
    }
    {
        XmModule module;
        module.num_patterns = 257;
        module.patterns.assign(257, XmPattern{});
        cases.push_back({"257 patterns", build_xm(module), SONG_LOAD_TOO_MANY_PATTERNS});
    }
    {
        XmModule module;
        module.instruments.assign(129, XmInstrument{});
        cases.push_back({"129 instruments", build_xm(module), SONG_LOAD_TOO_MANY_INSTRUMENTS});
    }
    {
        // Every instrument after the first stores 16 samples and a header size that, read signed,
        // leads back to the first instrument's sample headers: each would load its sixteen 4 KiB
        // samples again (and end where the next instrument starts, to do the same).
        std::vector<uint8_t> bytes = build_xm(module_with_samples(std::vector<XmSample>(16, sample8(4096))));
        const size_t first_samples = 60 + 276 + 9 + 64 + 263;
        XmInstrument again;
        again.samples = std::vector<XmSample>(16, sample8(0));
        XmModule header_only;
        header_only.instruments = {again};
        std::vector<uint8_t> copy = build_xm(header_only);
        copy.erase(copy.begin(), copy.begin() + 60 + 276);  // the instrument alone
        copy.resize(263);
        for (int i = 0; i < 127; ++i) {
            const uint32_t back = static_cast<uint32_t>(first_samples - bytes.size());
            for (int k = 0; k < 4; ++k) {
                copy[k] = static_cast<uint8_t>(back >> (8 * k));
            }
            bytes.insert(bytes.end(), copy.begin(), copy.end());
        }
        bytes[72] = 128;  // instrument count
        cases.push_back({"127 instruments whose header sizes lead back", bytes, SONG_LOAD_TRUNCATED});
    }
    {
        std::vector<uint8_t> bytes = build_xm(module_with_samples({sample8(16)}));
        bytes[60] = 0xF0;  // header size 0xFFFFFFF0
        bytes[61] = bytes[62] = bytes[63] = 0xFF;
        cases.push_back({"a negative song header size", bytes, SONG_LOAD_TRUNCATED});
    }
    return cases;
}

struct SongLoaderBound : ::testing::Test {
    void SetUp() override { memory_meter_start(); }
    void TearDown() override { memory_meter_stop(); }

    // Loads the bytes, returning the error; the peak must stay inside the bound.
    SongLoadError load_within_bound(const std::vector<uint8_t>& bytes)
    {
        memory_meter_start();
        Song* song = load_memory_module(bytes);
        const SongLoadError error = memory_load_error();
        free_song(song);
        const int64_t size = static_cast<int64_t>(bytes.size());
        EXPECT_LE(memory_meter_peak(), memory_bound(size));
        EXPECT_LE(memory_meter_peak(), 8 * size + (int64_t{1} << 20)) << size << " bytes";
        EXPECT_EQ(memory_meter_held(), 0);
        return error;
    }
};

TEST_F(SongLoaderBound, ModulesMadeToDemandMemoryStayWithinTheBound)
{
    for (const BoundCase& c : bound_cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load_within_bound(c.bytes), c.error) << song_load_error_text(memory_load_error());
    }
}

TEST_F(SongLoaderBound, HostileCorpusStaysWithinTheBound)
{
    std::vector<std::string> paths = corpus_modules("hostile");
    for (const std::string& path : corpus_modules("hostile3")) {
        paths.push_back(path);
    }
    if (paths.empty()) {
        GTEST_SKIP() << "no hostile corpus (set INTRO_CORPUS_DIR)";
    }
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        load_within_bound(read_file_bytes(path));
    }
}

// The PCM of the first blocks of a module through fill_block.
std::vector<int16_t> render_blocks(const std::vector<uint8_t>& bytes, int32_t blocks)
{
    std::vector<int16_t> pcm;
    Song* song = load_memory_module(bytes);
    EXPECT_NE(song, nullptr);
    if (song == nullptr || !audio_init_offline(44100) || !song_start_offline(song)) {
        free_song(song);
        return pcm;
    }
    const size_t values = static_cast<size_t>(audio_block_frames()) * 2;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t block = audio_fill_cursor();
        fill_block();
        const int16_t* ring = audio_ring() + static_cast<size_t>(block) * values;
        pcm.insert(pcm.end(), ring, ring + values);
    }
    free_song(song);
    audio_close();
    return pcm;
}

// A pattern stored without cells plays exactly as one whose every cell is stored empty: the rows
// still step the envelopes, fade-outs and slides of the notes sounding.
TEST(SongLoaderPatterns, PatternWithoutCellsPlaysAsStoredEmptyCells)
{
    XmModule module = module_with_samples({sample8(64, 1, 0, 64)});
    module.song_length = 3;
    module.orders[1] = 1;
    module.orders[2] = 1;
    XmPattern first;
    first.rows = 4;
    first.cells = {{49, 1, 0, 0, 0}, {}, {97, 0, 0, 0, 0}};
    XmInstrument& in = module.instruments[0];
    in.num_volume_points = 3;
    in.volume_points[0] = {0, 64};
    in.volume_points[1] = {30, 10};
    in.volume_points[2] = {60, 50};
    in.volume_type = ENV_ON;
    in.fadeout = 300;
    in.note_sample[48] = 0;
    XmPattern stored_empty;
    stored_empty.rows = 64;
    XmPattern no_cells = stored_empty;
    no_cells.packed = {0};
    no_cells.packed_size = 0;
    module.patterns = {first, stored_empty};
    const std::vector<int16_t> expected = render_blocks(build_xm(module), 200);
    module.patterns = {first, no_cells};
    const std::vector<int16_t> actual = render_blocks(build_xm(module), 200);
    ASSERT_EQ(actual.size(), expected.size());
    EXPECT_TRUE(actual == expected);
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t v) { return v != 0; }));
}

TEST(SongLoaderRelease, FreeingNoneIsFalse)
{
    EXPECT_FALSE(free_song(nullptr));
}

TEST(SongLoaderErrors, EveryReasonHasAText)
{
    std::set<std::string> texts;
    for (SongLoadError error : {SONG_LOAD_OK, SONG_LOAD_NOT_XM, SONG_LOAD_TRUNCATED,
                                SONG_LOAD_TOO_MANY_CHANNELS, SONG_LOAD_TOO_MANY_SAMPLES, SONG_LOAD_OUT_OF_MEMORY}) {
        const std::string text = song_load_error_text(error);
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
}

// No bytes are no module, whatever the address; nothing is allocated for them.
TEST(SongLoaderErrors, NoBytesAreNoModule)
{
    const uint8_t one = 'E';
    for (const uint8_t* bytes : {static_cast<const uint8_t*>(nullptr), &one}) {
        SongLoadError error = SONG_LOAD_OK;
        EXPECT_EQ(load_song(bytes, 0, &error), nullptr);
        EXPECT_EQ(error, SONG_LOAD_NOT_XM);
        EXPECT_EQ(find_loader(bytes, 0), nullptr);
    }
    EXPECT_EQ(find_loader(&one, 1), &LOADER_XM) << "the first byte of the XM identification";
    EXPECT_EQ(load_song(&one, 1, nullptr), nullptr) << "no error out is needed";
}

}  // namespace
