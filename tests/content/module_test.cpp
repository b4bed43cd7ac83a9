// module_test.cpp -- the committed module loads with the show's header values and uses only what the
// player implements.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "data/embedded.h"
#include "music/song.h"
#include "support/content_files.h"

namespace {

// Checks the committed module from two sides: the raw bytes of the file, and the Song that
// load_module_bytes makes of them. The fixture reads and loads the file afresh for each of its
// tests, so a test may rely on both being there. The raw side matters where loading hides how the
// file stores something, such as the width of its samples; read_le and stored_sample_types walk
// the file for that. The last test stands apart from the fixture and compares the block embedded
// in the build with the file it was configured from.
uint32_t read_le(const std::vector<uint8_t>& bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        // Goes from the highest byte down: bytes 04 01 give 0x01, then 0x0104. The checked at()
        // throws past the end, so a short file fails the test instead of reading stray memory.
        value = value << 8 | bytes.at(at + i);
    }
    return value;
}

// The type bytes of every stored sample header, walking the file as XM stores it.
std::vector<uint8_t> stored_sample_types(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> types;
    // The header size counts from offset 60, where it is stored: 276 puts the first pattern header
    // at 336.
    size_t at = 60 + read_le(bytes, 60, 4);
    const uint32_t patterns = read_le(bytes, 70, 2);
    const uint32_t instruments = read_le(bytes, 72, 2);
    for (uint32_t p = 0; p < patterns; ++p) {
        // A pattern is a 9-byte header, its packed size at offset 7, and then that many bytes of
        // cells. The size is read before the offset moves.
        at += 9 + read_le(bytes, at + 7, 2);
    }
    for (uint32_t i = 0; i < instruments; ++i) {
        // Read while the offset still stands on the instrument header. An instrument without
        // samples has 0 here, so the walk passes its header alone.
        const uint32_t samples = read_le(bytes, at + 27, 2);
        at += read_le(bytes, at, 4);
        size_t data = 0;
        for (uint32_t s = 0; s < samples; ++s, at += 40) {
            // An instrument's sample headers all come before its sample data, so the lengths are
            // summed here and skipped in one step after the loop.
            data += read_le(bytes, at, 4);
            types.push_back(bytes.at(at + 14));
        }
        at += data;
    }
    // A fatal ASSERT cannot be used in a function that returns a value, hence EXPECT. A wrong step
    // earlier in the walk would also show here.
    EXPECT_EQ(at, bytes.size()) << "the walk should end at the end of the file";
    return types;
}

class ContentModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        bytes = read_bytes(source_path("intro/data/music.xm"));
        ASSERT_FALSE(bytes.empty());
        song = load_module_bytes(bytes);
        ASSERT_NE(song, nullptr) << song_load_error_text(module_load_error());
    }
    void TearDown() override { free_song(song); }

    std::vector<uint8_t> bytes;
    // Null from the start, because TearDown runs even when SetUp stops before the load.
    Song* song = nullptr;
};

TEST_F(ContentModule, LoadsWithTheShowsHeaderValues)
{
    EXPECT_LE(bytes.size(), 64u * 1024u);
    EXPECT_EQ(read_le(bytes, 58, 2), 0x0104u) << "XM version";
    EXPECT_EQ(song->song_length, 8);
    const uint8_t orders[8] = {2, 3, 0, 0, 1, 1, 4, 4};
    EXPECT_EQ(std::memcmp(song->orders, orders, 8), 0);
    for (int i = 8; i < 256; ++i) {
        EXPECT_EQ(song->orders[i], 0) << "order " << i;
    }
    EXPECT_EQ(song->restart_position, 0);
    EXPECT_EQ(song->num_channels, 18);
    EXPECT_EQ(song->patterns_used, 5);
    // Fatal, since the loop below indexes five patterns.
    ASSERT_EQ(song->num_pattern_slots, 5);
    for (int p = 0; p < 5; ++p) {
        EXPECT_EQ(song->patterns[p].rows, 64) << "pattern " << p;
    }
    ASSERT_EQ(song->num_instruments, 14);
    int without_samples = 0;
    for (int i = 0; i < song->num_instruments; ++i) {
        without_samples += song->instruments[i].num_samples == 0;
    }
    // This leaves 9 instruments with samples; with the 9 stored sample headers the next test
    // counts, each of them has exactly one.
    EXPECT_EQ(without_samples, 5);
    EXPECT_TRUE(song->flags & SONG_LINEAR_FREQUENCY);
    EXPECT_EQ(song->default_speed, 9);
    // A tick lasts 2.5 / BPM seconds, so 156 gives about 16 ms, and a row of 9 ticks about 144 ms.
    EXPECT_EQ(song->default_bpm, 156);
}

TEST_F(ContentModule, EverySampleIsStoredAs8BitDeltasAndLoadsAs16Bit)
{
    const std::vector<uint8_t> types = stored_sample_types(bytes);
    EXPECT_EQ(types.size(), 9u);
    for (size_t s = 0; s < types.size(); ++s) {
        // Bit 0x10 of the type byte marks 16-bit storage. The index runs through the whole file,
        // not through one instrument.
        EXPECT_EQ(types[s] & 0x10, 0) << "sample " << s << " is stored as 16-bit";
    }
    for (int i = 0; i < song->num_instruments; ++i) {
        const Instrument& instrument = song->instruments[i];
        for (int s = 0; s < instrument.num_samples; ++s) {
            const Sample* sample = instrument.samples[s];
            ASSERT_NE(sample->data, nullptr) << "instrument " << i + 1;
            EXPECT_GT(sample->length, 0u);
            EXPECT_EQ(sample->bits, 16);
        }
    }
}

// Effects the engine carries out: 0 arpeggio, 4 vibrato, 8 pan, 9 sample offset, A volume slide, and
// of E only E0x, ECx (note cut) and EDx (note delay); the volume column only sets the volume.
bool effect_is_implemented(const Note& note)
{
    switch (note.effect) {
    case 0x0:
    case 0x4:
    case 0x8:
    case 0x9:
    case 0xA:
        return true;
    case 0xE:
        // The high digit of the parameter picks the sub-command: 0xC3 is a note cut with value 3.
        return (note.param >> 4) == 0x0 || (note.param >> 4) == 0xC || (note.param >> 4) == 0xD;
    default:
        return false;
    }
}

TEST_F(ContentModule, EveryCellUsesOnlyWhatTheEngineImplements)
{
    std::set<int> effects_used;
    bool key_off_used = false;
    for (int p = 0; p < song->num_pattern_slots; ++p) {
        const Pattern& pattern = song->patterns[p];
        for (int row = 0; row < pattern.rows; ++row) {
            for (int c = 0; c < song->num_channels; ++c) {
                const Note& n = pattern_row(&pattern, row, song->num_channels)[c];
                const std::string where =
                    "pattern " + std::to_string(p) + " row " + std::to_string(row) + " channel " + std::to_string(c);
                EXPECT_TRUE(effect_is_implemented(n)) << where << ": effect " << int(n.effect) << " " << int(n.param);
                EXPECT_TRUE(n.volume == 0 || (n.volume >= 0x10 && n.volume <= 0x50))
                    << where << ": volume column " << int(n.volume);
                EXPECT_TRUE(n.note <= 96 || n.note == NOTE_KEY_OFF) << where << ": note " << int(n.note);
                EXPECT_LE(n.instrument, song->num_instruments) << where;
                if (n.note >= 1 && n.note <= 96) {
                    // Every note names its instrument, so that its envelope and fade-out start afresh,
                    // and that instrument has a sample.
                    ASSERT_GE(n.instrument, 1) << where << ": a note without an instrument";
                    EXPECT_GT(song->instruments[n.instrument - 1].num_samples, 0) << where;
                }
                if (n.effect != 0 || n.param != 0) {
                    effects_used.insert(n.effect == 0xE ? 0xE0 | (n.param >> 4) : n.effect);
                }
                key_off_used |= n.note == NOTE_KEY_OFF;
            }
        }
    }
    // The lead's arpeggios and vibrato, the pans, the gated and delayed notes are all there.
    for (int effect : {0x0, 0x4, 0x8, 0x9, 0xA, 0xEC, 0xED}) {
        EXPECT_TRUE(effects_used.count(effect)) << "effect " << std::hex << effect << " is never used";
    }
    EXPECT_TRUE(key_off_used);
}

TEST_F(ContentModule, VolumeEnvelopesAreWellFormedAndReleased)
{
    int enveloped = 0;
    for (int i = 0; i < song->num_instruments; ++i) {
        const Instrument& instrument = song->instruments[i];
        if (!(instrument.volume_type & ENV_ON)) {
            continue;
        }
        ++enveloped;
        const std::string where = "instrument " + std::to_string(i + 1);
        // Both bounds are fatal because the loop below reads that many points.
        ASSERT_GE(instrument.num_volume_points, 2) << where;
        ASSERT_LE(instrument.num_volume_points, MAX_ENVELOPE_POINTS) << where;
        for (int k = 0; k < instrument.num_volume_points; ++k) {
            EXPECT_LE(instrument.volume_points[k].y, 64) << where << " point " << k;
            if (k > 0) {
                // Positions must rise strictly, or a segment between two points would have no
                // length.
                EXPECT_GT(instrument.volume_points[k].x, instrument.volume_points[k - 1].x) << where;
            }
        }
        if (instrument.volume_type & ENV_SUSTAIN) {
            // The sustain is an index into the points, so it must stay below their count.
            EXPECT_LT(instrument.volume_sustain, instrument.num_volume_points) << where;
            // A held note is let go by its key-off: the fade-out must bring it down.
            EXPECT_GT(instrument.fadeout, 0) << where;
        }
        EXPECT_EQ(instrument.volume_type & ENV_LOOP, 0) << where;
    }
    // Without a minimum, a module with no envelopes would pass the loop unchecked.
    EXPECT_GE(enveloped, 3);
}

TEST(ContentEmbedding, EmbeddedBlockIsTheConfiguredModule)
{
    const std::vector<uint8_t> file = read_bytes(EMBEDDED_MODULE_PATH);
    ASSERT_FALSE(file.empty()) << EMBEDDED_MODULE_PATH;
    // The sizes must agree first, as the comparison below reads file.size() bytes from both
    // blocks.
    ASSERT_EQ(embedded_module_size(), static_cast<int32_t>(file.size()));
    EXPECT_EQ(std::memcmp(embedded_module(), file.data(), file.size()), 0);
}

}  // namespace
