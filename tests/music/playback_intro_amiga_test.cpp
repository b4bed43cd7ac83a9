// playback_intro_amiga_test.cpp -- modules on the Amiga frequency table: periods from notes and finetunes,
// their agreement with the linear table, arpeggio, vibrato and tone portamento on Amiga periods,
// and a real Amiga-table module that sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "music/audio_output.h"
#include "support/engine_fixture.h"
#include "support/xm_builder.h"

namespace {

constexpr uint8_t C4 = 49;  // stored note; 0-based 48
constexpr int32_t SPEED = 6;

struct PeriodCase {
    int32_t note;  // 0-based
    int32_t finetune;
    int32_t period;
};

TEST(AmigaPeriod, NotesAndFinetunesOnTheTable)
{
    const PeriodCase cases[] = {
        {48, 0, 1712},     // C-4: 2 x 856
        {0, 0, 27392},     // C-0: 32 x 856
        {60, 0, 856},      // C-5
        {57, 0, 1016},     // 2 x 508
        {47, 0, 1814},     // B-3: 907, a semitone below C, of the octave above
        {95, 0, 113},      // B-7, truncated
        {48, -128, 1814},  // a semitone down: B-3
        {48, -16, 1724},   // an eighth down: 2 x 862
        {48, 64, 1664},    // half a semitone up: 2 x 832
        {48, 8, 1706},     // halfway between 856 and 850
        {48, 127, 1616},   // 15/16 of the way from 814 to 808 (C#)
        {59, 127, 856},    // B-4 nearly a semitone up: past the table's end into the next octave
    };
    for (const PeriodCase& c : cases) {
        EXPECT_EQ(amiga_period(c.note, c.finetune), c.period) << "note " << c.note << " finetune " << c.finetune;
    }
}

// Both tables tune a note alike: the Amiga frequency 14317056 / period against 8363 Hz x
// 2^((4608 - linear period) / 768), over every note and finetune. A wrong octave, note or
// finetune direction is 100 cents or more away.
TEST(AmigaPeriod, AgreesWithTheLinearTableWithinAFewCents)
{
    double worst = 0;
    for (int32_t note = 0; note < 96; ++note) {
        for (int32_t finetune = -128; finetune < 128; ++finetune) {
            const double amiga = 14317056.0 / amiga_period(note, finetune);
            const double linear = 8363.0 * std::pow(2.0, (4608.0 - (7680 - note * 64 - finetune / 2)) / 768.0);
            worst = std::fmax(worst, std::fabs(1200.0 * std::log2(amiga / linear)));
        }
    }
    EXPECT_LT(worst, 20.0);
}

class EngineAmiga : public ::testing::Test {
protected:
    TestSong t{1, SPEED, 125, {0}};
    Sample* sample = nullptr;
    SongChannel* ch = &channel_table[0];

    void SetUp() override
    {
        mixer_set_up(44100);
        t.song.flags = 0;
        t.add_pattern(16);
        sample = t.add_sample({std::vector<int16_t>(10000, 500), LOOP_FORWARD, 0, 10000, 40});
        t.add_instrument(sample);
        intro_rewind(&t.song);
    }

    Note& cell(int32_t row) { return t.cell(0, row, 0); }

    void ticks(int32_t n)
    {
        for (int32_t k = 0; k < n; ++k) {
            intro_tick(&t.song);
        }
    }

    // The voice's step through the sample in 32.32 fixed point.
    uint64_t voice_step() const
    {
        return (uint64_t{ch->voice->speed_int} << 32) | ch->voice->speed_frac;
    }
};

struct NoteCase {
    uint8_t stored_note;
    int8_t relative_note;
    int8_t finetune;
    int32_t period;
};

TEST_F(EngineAmiga, NoteGivesTheTablePeriodAndItsFrequency)
{
    const NoteCase cases[] = {
        {C4, 0, 0, 1712}, {C4, 12, 0, 856}, {C4, -12, 0, 3424}, {C4 + 9, 0, 0, 1016},
        {C4, 0, -128, 1814}, {C4, 0, 8, 1706}, {C4 + 1, -1, 0, 1712},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "note " << int{c.stored_note} << " relative " << int{c.relative_note}
                                        << " finetune " << int{c.finetune});
        sample->relative_note = c.relative_note;
        sample->finetune = c.finetune;
        intro_rewind(&t.song);
        cell(0) = Note{c.stored_note, 1, 0, 0, 0};
        ticks(1);
        EXPECT_EQ(ch->base_period, c.period);
        EXPECT_EQ(ch->period, c.period);
        const uint64_t hertz = 14317056 / static_cast<uint64_t>(c.period);
        EXPECT_EQ(ch->voice->speed_int, hertz / 44100);
        EXPECT_EQ(ch->voice->speed_frac, static_cast<uint32_t>(((hertz % 44100) << 32) / 44100));
    }
}

struct ArpeggioCase {
    uint8_t param;
    int32_t heard[SPEED];  // period + period_offset on ticks 0 to 5
};

// Each arpeggio tick plays the table's period of the note x or y semitones up.
TEST_F(EngineAmiga, ArpeggioPlaysTheTablePeriodsOfTheNotesAbove)
{
    const ArpeggioCase cases[] = {
        {0x47, {1712, 1356, 1140, 1712, 1356, 1140}},  // E-4 is 2 x 678, G-4 2 x 570
        {0x0C, {1712, 1712, 856, 1712, 1712, 856}},
        {0x30, {1712, 1440, 1712, 1712, 1440, 1712}},  // D#-4: 2 x 720
    };
    for (const ArpeggioCase& c : cases) {
        SCOPED_TRACE(int{c.param});
        intro_rewind(&t.song);
        cell(0) = Note{C4, 1, 0, 0, c.param};
        for (int32_t k = 0; k < SPEED; ++k) {
            ticks(1);
            EXPECT_EQ(ch->period + ch->period_offset, c.heard[k]) << "tick " << k;
        }
    }
}

TEST_F(EngineAmiga, ArpeggioScalesASlidPeriodByTheNotesRatio)
{
    cell(0) = Note{C4, 1, 0, 0, 0};
    cell(1) = Note{C4 + 1, 0, 0, 3, 0x01};  // toward C#-4 (1616) by 4 a tick
    cell(2) = Note{0, 0, 0, 0, 0x0C};
    ticks(2 * SPEED);
    ASSERT_EQ(ch->period, 1692);
    ticks(3);
    EXPECT_EQ(ch->period_offset, -846) << "an octave up: half the period";
}

TEST_F(EngineAmiga, TonePortamentoSlidesAmigaPeriods)
{
    cell(0) = Note{C4, 1, 0, 0, 0};
    cell(1) = Note{C4 + 12, 0, 0, 3, 0x10};  // to 856 by 64 a tick
    cell(2) = Note{0, 0, 0, 3, 0x00};
    cell(3) = Note{0, 0, 0, 3, 0x00};
    ticks(SPEED);
    std::vector<int32_t> periods;
    for (int32_t k = 0; k < 3 * SPEED; ++k) {
        ticks(1);
        periods.push_back(ch->period);
    }
    const std::vector<int32_t> expected = {
        1712, 1648, 1584, 1520, 1456, 1392, 1392, 1328, 1264, 1200, 1136, 1072, 1072, 1008, 944, 880, 856, 856,
    };
    EXPECT_EQ(periods, expected);
}

// Vibrato starts downward in pitch on either table, by the same period units.
TEST_F(EngineAmiga, VibratoMovesThePitchAsOnTheLinearTable)
{
    for (uint16_t flags : {uint16_t{0}, SONG_LINEAR_FREQUENCY}) {
        SCOPED_TRACE(flags ? "linear" : "Amiga");
        t.song.flags = flags;
        intro_rewind(&t.song);
        cell(0) = Note{C4, 1, 0, 4, 0x82};  // speed 8, depth 2
        ticks(2);
        const uint64_t plain = voice_step();
        ticks(2);  // tick 3: phase 16
        EXPECT_EQ(ch->period_offset, flags ? -12 : 12);
        EXPECT_LT(voice_step(), plain);
    }
}

// njam_dali.xm uses the Amiga table: its notes must play at their own pitches, where a player
// without Amiga periods leaves every voice at the step of 1.0 it was reset to.
TEST(EngineAmigaCorpus, AmigaModulePlaysItsNotesAtTheirPitches)
{
    const char* root = std::getenv("INTRO_CORPUS_DIR");
    const std::string path =
        (std::filesystem::path(root && *root ? root : INTRO_CORPUS_DIR) / "real" / "njam_dali.xm").string();
    const std::vector<uint8_t> bytes = read_file_bytes(path);
    ASSERT_FALSE(bytes.empty()) << path;
    Song* song = load_memory_module(bytes);
    ASSERT_NE(song, nullptr) << song_load_error_text(memory_load_error());
    ASSERT_EQ(song->flags & SONG_LINEAR_FREQUENCY, 0);
    ASSERT_TRUE(audio_init_offline(44100));
    ASSERT_TRUE(song_start_offline(song));
    std::set<uint64_t> steps;
    for (int32_t k = 0; k < 500; ++k) {  // 10 s
        fill_block();
        for (int32_t c = 0; c < song->num_channels; ++c) {
            const MixVoice* v = channel_table[c].voice;
            if (v->sample != nullptr && v->sample->data != nullptr && v->volume > 0) {
                steps.insert((uint64_t{v->speed_int} << 32) | v->speed_frac);
            }
        }
    }
    song_stop(song);
    audio_close();
    free_song(song);
    EXPECT_GE(steps.size(), 3u) << "its notes are C-4, D-4 and E-4";
    EXPECT_EQ(steps.count(uint64_t{1} << 32), 0u) << "a voice at the reset step";
}

}  // namespace
