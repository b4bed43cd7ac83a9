// playback_ft2_test.cpp -- the FastTracker 2 playback mode on songs built in code: the song position
// (speed, BPM, breaks, jumps, pattern loops and delays), the one-pass rule, volume, pitch and global
// volume commands with their memories, retriggers, envelopes, key off and fade-out, panning sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "music/playback_ft2.h"
#include "music/playback_ft2_pitch.h"
#include "music/playback.h"
#include "music/xm_commands.h"
#include "support/engine_fixture.h"

namespace {

constexpr uint8_t C4 = 49;  // stored note C-4: linear period 4608 without relative note or finetune
constexpr uint8_t OFF = NOTE_KEY_OFF;


using Position = std::pair<int32_t, int32_t>;  // order, row

class Ft2 : public ::testing::Test {
protected:
    TestSong t{2, 3, 125, {0, 1}};
    Sample* sample = nullptr;
    Instrument* instrument = nullptr;
    const Ft2Output* ch = ft2_output(0);

    void SetUp() override
    {
        mixer_set_up(44100);
        t.add_pattern(16);
        t.add_pattern(16);
        sample = t.add_sample({std::vector<int16_t>(20000, 500), LOOP_FORWARD, 0, 20000, 48, 64});
        instrument = t.add_instrument(sample);
        song_use_playback(&t.song, &PLAYBACK_FT2);
    }

    void start() { ft2_rewind(&t.song); }
    Note& cell(int32_t pattern, int32_t row, int32_t channel = 0) { return t.cell(pattern, row, channel); }
    void tick() { ft2_tick(&t.song); }
    void ticks(int32_t n)
    {
        for (int32_t k = 0; k < n; ++k) {
            tick();
        }
    }

    // Plays rows on channel 0 from the start: the field channel 0 hands its voice at each tick.
    std::vector<int32_t> handed_over(const std::vector<Note>& rows, size_t ticks, int32_t Ft2Output::*field)
    {
        for (int32_t r = 0; r < 16; ++r) {
            cell(0, r) = r < static_cast<int32_t>(rows.size()) ? rows[static_cast<size_t>(r)] : Note{};
        }
        start();
        std::vector<int32_t> seen;
        for (size_t k = 0; k < ticks; ++k) {
            tick();
            seen.push_back(ch->*field);
        }
        return seen;
    }

    // The positions of the first rows played, each once however long it lasts.
    std::vector<Position> rows_played(int32_t count)
    {
        start();
        std::vector<Position> seen;
        for (int32_t k = 0; k < 4000 && static_cast<int32_t>(seen.size()) < count; ++k) {
            if (t.song.tick == 0) {
                seen.emplace_back(t.song.order, t.song.row);
            }
            tick();
        }
        return seen;
    }
};

TEST_F(Ft2, SpeedAndBpmChangeTheTickAndTheRow)
{
    cell(0, 0) = Note{0, 0, 0, XM_SPEED, 5};
    cell(0, 1) = Note{0, 0, 0, XM_SPEED, 150};  // 735 frames a tick
    cell(0, 2) = Note{0, 0, 0, XM_SPEED, 0};  // F00 changes nothing
    start();
    EXPECT_EQ(t.song.samples_per_tick, 882);
    ticks(5);
    EXPECT_EQ(t.song.row, 1) << "row 0 lasted 5 ticks";
    tick();
    EXPECT_EQ(t.song.samples_per_tick, 735);
    ticks(4);
    EXPECT_EQ(t.song.row, 2);
    ticks(5);
    EXPECT_EQ(t.song.row, 3) << "F00 kept speed 5";
    EXPECT_EQ(t.song.bpm, 150);
}

TEST_F(Ft2, BreaksJumpsLoopsAndDelaysMoveThePosition)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Position, Note>> cells;  // (pattern, row) -> cell of channel 0
        std::vector<Position> expected;
    };
    const Case cases[] = {
        {"pattern break to a decimal row", {{{0, 1}, Note{0, 0, 0, XM_BREAK, 0x12}}}, {{0, 0}, {0, 1}, {1, 12}, {1, 13}}},
        {"break beyond 63 goes to row 0", {{{0, 0}, Note{0, 0, 0, XM_BREAK, 0x70}}}, {{0, 0}, {1, 0}, {1, 1}}},
        {"position jump", {{{0, 1}, Note{0, 0, 0, XM_JUMP, 0}}}, {{0, 0}, {0, 1}, {0, 0}, {0, 1}}},
        {"jump past the song goes to the restart", {{{0, 0}, Note{0, 0, 0, XM_JUMP, 9}}}, {{0, 0}, {0, 0}}},
        {"pattern loop twice",
         {{{0, 1}, Note{0, 0, 0, XM_EXTENDED, 0x60}}, {{0, 2}, Note{0, 0, 0, XM_EXTENDED, 0x62}}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}},
        {"pattern delay repeats the row", {{{0, 1}, Note{0, 0, 0, XM_EXTENDED, 0xE2}}}, {{0, 0}, {0, 1}, {0, 1}, {0, 1}, {0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t p = 0; p < 2; ++p) {
            for (int32_t r = 0; r < 16; ++r) {
                cell(p, r) = Note{};
            }
        }
        for (const auto& [at, note] : c.cells) {
            cell(at.first, at.second) = note;
        }
        EXPECT_EQ(rows_played(static_cast<int32_t>(c.expected.size())), c.expected);
    }
}

TEST_F(Ft2, OnePassEndsWhereARowComesBackInTheSameState)
{
    struct Case {
        const char* name;
        std::vector<std::pair<Position, Note>> cells;
        int32_t rows_in_pass;  // rows played before the first repeated one
    };
    const Case cases[] = {
        {"both orders, then the restart", {}, 32},
        {"a jump back to the start after a row", {{{0, 1}, Note{0, 0, 0, XM_JUMP, 0}}}, 2},
        {"a loop's repeats are no repeat", {{{0, 3}, Note{0, 0, 0, XM_EXTENDED, 0x63}}}, 32 + 3 * 4},
        {"a break into a row already played", {{{1, 0}, Note{0, 0, 0, XM_BREAK, 0x05}}}, 17},
        {"a jump out of a loop comes back in another loop state",
         {{{0, 1}, Note{0, 0, 0, XM_EXTENDED, 0x61}}},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t p = 0; p < 2; ++p) {
            for (int32_t r = 0; r < 16; ++r) {
                cell(p, r) = Note{};
                t.cell(p, r, 1) = Note{};
            }
        }
        for (const auto& [at, note] : c.cells) {
            cell(at.first, at.second) = note;
        }
        // Beside the loop's end, a jump back to the start: the first return is inside the loop.
        if (c.rows_in_pass == 4) {
            t.cell(0, 1, 1) = Note{0, 0, 0, XM_JUMP, 0};
        }
        start();
        int32_t rows = 0;
        for (int32_t k = 0; k < 3 * 3000; ++k) {
            const bool row_start = t.song.tick == 0;
            tick();
            if (ft2_pass_ended(&t.song)) {
                break;
            }
            rows += row_start ? 1 : 0;
        }
        EXPECT_EQ(rows, c.rows_in_pass);
        EXPECT_TRUE(PLAYBACK_FT2.pass_ended(&t.song));
    }
}

// Patterns longer than 256 rows (the format stores up to 65535): every row plays once in a pass,
// and a pattern loop set past row 255 comes back to that very row.
TEST(Ft2LongPatterns, EveryRowPlaysAndLoopsComeBackToTheirRow)
{
    struct Case {
        const char* name;
        int32_t rows;
        std::vector<std::pair<int32_t, Note>> cells;  // row -> cell of channel 0
        int32_t rows_in_pass;
        std::vector<int32_t> rows_after_300;  // the rows played after the first time row 300 was
    };
    const Case cases[] = {
        {"600 rows", 600, {}, 600, {301, 302}},
        {"a loop from row 300 to 302, twice",
         600,
         {{300, Note{0, 0, 0, XM_EXTENDED, 0x60}}, {302, Note{0, 0, 0, XM_EXTENDED, 0x62}}},
         600 + 2 * 3,
         {301, 302, 300, 301, 302, 300, 301, 302, 303}},
        {"65535 rows, a break from row 301 to the next pattern's row 0", 65535,
         {{301, Note{0, 0, 0, XM_BREAK, 0}}}, 302, {301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mixer_set_up(44100);
        TestSong t{1, 1, 125, {0}};
        t.add_pattern(c.rows);
        for (const auto& [row, note] : c.cells) {
            t.cell(0, row, 0) = note;
        }
        song_use_playback(&t.song, &PLAYBACK_FT2);
        ft2_rewind(&t.song);
        std::vector<int32_t> rows;
        for (int32_t k = 0; k < 70000; ++k) {
            const bool row_start = t.song.tick == 0;
            const int32_t row = t.song.row;
            ft2_tick(&t.song);
            if (ft2_pass_ended(&t.song)) {
                break;
            }
            if (row_start) {
                rows.push_back(row);
            }
        }
        EXPECT_EQ(static_cast<int32_t>(rows.size()), c.rows_in_pass);
        const auto at = std::find(rows.begin(), rows.end(), 300);
        ASSERT_NE(at, rows.end());
        const size_t from = static_cast<size_t>(at - rows.begin()) + 1;
        const std::vector<int32_t> after(rows.begin() + static_cast<long>(from),
                                         rows.begin() + static_cast<long>(std::min(rows.size(), from + c.rows_after_300.size())));
        EXPECT_EQ(after, c.rows_after_300);
    }
}

TEST_F(Ft2, VolumeCommandsAndTheirMemories)
{
    struct Case {
        const char* name;
        std::vector<Note> rows;  // channel 0 from row 0
        std::vector<int32_t> volumes;  // handed to the voice at every tick (speed 3)
    };
    const Case cases[] = {
        {"the sample's volume", {{C4, 1, 0, 0, 0}}, {48, 48, 48}},
        {"Cxx, clamped at 64", {{C4, 1, 0, XM_VOLUME, 80}, {0, 0, 0, XM_VOLUME, 10}}, {64, 64, 64, 10, 10, 10}},
        {"A slides on later ticks, A00 repeats",
         {{C4, 1, 0, XM_VOLUME_SLIDE, 0x04}, {0, 0, 0, XM_VOLUME_SLIDE, 0}},
         {48, 44, 40, 40, 36, 32}},
        {"A with both nibbles slides up", {{C4, 1, 0, XM_VOLUME_SLIDE, 0x21}}, {48, 50, 52}},
        {"EAx and EBx keep their own memories",
         {{C4, 1, 0, XM_EXTENDED, 0xA3}, {0, 0, 0, XM_EXTENDED, 0xB5}, {0, 0, 0, XM_EXTENDED, 0xA0}, {0, 0, 0, XM_EXTENDED, 0xB0}},
         {51, 51, 51, 46, 46, 46, 49, 49, 49, 44, 44, 44}},
        {"volume column set, slide down, fine up",
         {{C4, 1, 0x30, 0, 0}, {0, 0, 0x62, 0, 0}, {0, 0, 0x93, 0, 0}},
         {32, 32, 32, 32, 30, 28, 31, 31, 31}},
        {"EC1 cuts on tick 1, EC0 at once", {{C4, 1, 0, XM_EXTENDED, 0xC1}, {C4, 1, 0, XM_EXTENDED, 0xC0}}, {48, 0, 0, 0, 0, 0}},
        {"Rxy slides the volume at each retrigger", {{C4, 1, 0x40, XM_MULTI_RETRIG, 0x21}}, {48, 46, 44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handed_over(c.rows, c.volumes.size(), &Ft2Output::volume), c.volumes);
    }
}

TEST_F(Ft2, PortamentosKeepSeparateMemoriesAndToneStopsAtItsTarget)
{
    struct Case {
        const char* name;
        std::vector<Note> rows;
        std::vector<int32_t> periods;  // handed to the voice at every tick (speed 3)
    };
    const Case cases[] = {
        {"1xx up, 100 repeats", {{C4, 1, 0, XM_PORTA_UP, 2}, {0, 0, 0, XM_PORTA_UP, 0}}, {4608, 4600, 4592, 4592, 4584, 4576}},
        {"2xx has its own memory",
         {{C4, 1, 0, XM_PORTA_UP, 2}, {0, 0, 0, XM_PORTA_DOWN, 1}, {0, 0, 0, XM_PORTA_UP, 0}},
         {4608, 4600, 4592, 4592, 4596, 4600, 4600, 4592, 4584}},
        {"E1x and X2x on the first tick only",
         {{C4, 1, 0, XM_EXTENDED, 0x13}, {0, 0, 0, 0x21, 0x25}},
         {4596, 4596, 4596, 4601, 4601, 4601}},
        {"3xx slides to the note and stops there",
         {{C4, 1, 0, 0, 0}, {C4 + 1, 0, 0, XM_TONE_PORTA, 10}, {0, 0, 0, XM_TONE_PORTA, 0}},
         {4608, 4608, 4608, 4608, 4568, 4544, 4544, 4544, 4544}},
        {"volume column Mx sets the speed x 16", {{C4 + 12, 1, 0, 0, 0}, {C4, 0, 0xF1, 0, 0}}, {3840, 3840, 3840, 3840, 3904, 3968}},
        {"no target before a note names one", {{C4, 1, 0, 0, 0}, {0, 0, 0, XM_TONE_PORTA, 10}},
         {4608, 4608, 4608, 4608, 4608, 4608}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handed_over(c.rows, c.periods.size(), &Ft2Output::period), c.periods);
    }
}

TEST_F(Ft2, GlobalVolumeSetAndSlide)
{
    cell(0, 0) = Note{C4, 1, 0, XM_GLOBAL_VOLUME, 0x50};  // clamped to 64
    cell(0, 1) = Note{0, 0, 0, XM_GLOBAL_SLIDE, 0x05};
    cell(0, 2) = Note{0, 0, 0, XM_GLOBAL_SLIDE, 0};  // repeats H05
    cell(0, 3) = Note{0, 0, 0, XM_GLOBAL_SLIDE, 0x30};
    cell(0, 4) = Note{0, 0, 0, XM_GLOBAL_VOLUME, 0};
    start();
    const int32_t expected[] = {64, 64, 64, 64, 59, 54, 54, 49, 44, 44, 47, 50, 0};
    for (int32_t g : expected) {
        tick();
        EXPECT_EQ(t.song.global_volume, g);
    }
}

TEST_F(Ft2, RetriggersRestartTheNote)
{
    struct Case {
        const char* name;
        Note row;
        int32_t triggers;  // in the row's 6 ticks
    };
    const Case cases[] = {
        {"a plain note", {C4, 1, 0, 0, 0}, 1},
        {"E92: ticks 2 and 4 as well", {C4, 1, 0, XM_EXTENDED, 0x92}, 3},
        {"R02: every second tick, counting the note's", {C4, 1, 0, XM_MULTI_RETRIG, 0x02}, 4},
        {"E90 on a row without a note", {0, 0, 0, XM_EXTENDED, 0x90}, 1},
        {"R03 without a note counts the row's first tick: ticks 2 and 5", {0, 0, 0, XM_MULTI_RETRIG, 0x03}, 2},
        {"R03 beside volume 48: the first tick is not counted", {0, 0, 0x40, XM_MULTI_RETRIG, 0x03}, 1},
        {"R03 beside volume 0: the first tick counts", {0, 0, 0x10, XM_MULTI_RETRIG, 0x03}, 2},
        {"R03 beside a panning: the first tick counts", {0, 0, 0xC0, XM_MULTI_RETRIG, 0x03}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t.song.default_speed = 6;
        for (int32_t r = 0; r < 16; ++r) {
            cell(0, r) = Note{};
        }
        cell(0, 0) = Note{C4, 1, 0, 0, 0};
        cell(0, 1) = c.row;
        start();
        ticks(6);  // row 0
        int32_t triggers = 0;
        for (int32_t k = 0; k < 6; ++k) {
            const MixVoice* before = ch->voice;
            tick();
            triggers += ch->voice != before ? 1 : 0;  // a trigger of a sounding note moves voice
        }
        EXPECT_EQ(triggers, c.triggers);
    }
}

TEST_F(Ft2, EnvelopesKeyOffAndFadeOut)
{
    instrument->fadeout = 8192;  // 8 ticks from full to silence
    // One point: the note rings at its value; key off only starts the fade-out.
    instrument->stored_volume_type = ENV_ON;
    instrument->num_volume_points = 1;
    instrument->volume_points[0] = {0, 40};
    cell(0, 0) = Note{C4, 1, 0, 0, 0};
    cell(0, 2) = Note{OFF, 0, 0, 0, 0};
    start();
    ticks(6);
    EXPECT_EQ(ch->env_volume, 40);
    EXPECT_EQ(ch->volume, 48);
    EXPECT_EQ(ch->fadeout_volume, 65536);
    tick();
    EXPECT_EQ(ch->env_volume, 40);
    EXPECT_EQ(ch->fadeout_volume, 65536 * 7 / 8);
    ticks(10);
    EXPECT_EQ(ch->fadeout_volume, 0);

    // Without an envelope a key off silences at once.
    instrument->stored_volume_type = 0;
    start();
    ticks(6);
    EXPECT_EQ(ch->volume, 48);
    tick();
    EXPECT_EQ(ch->volume, 0);

    // A sustain point holds until key off; K02 is a key off at tick 2.
    instrument->stored_volume_type = ENV_ON | ENV_SUSTAIN;
    instrument->num_volume_points = 3;
    instrument->volume_points[0] = {0, 64};
    instrument->volume_points[1] = {2, 32};
    instrument->volume_points[2] = {6, 0};
    instrument->volume_sustain = 1;
    cell(0, 2) = Note{0, 0, 0, XM_KEY_OFF, 2};
    start();
    std::vector<int32_t> seen;
    for (int32_t k = 0; k < 14; ++k) {
        tick();
        seen.push_back(ch->env_volume);
    }
    const std::vector<int32_t> expected = {64, 48, 32, 32, 32, 32, 32, 32, 32, 24, 16, 8, 0, 0};
    EXPECT_EQ(seen, expected);
}

// A transposed note (note + relative note) starts from B-(-1), an octave below B-0, up to A#9;
// outside that the note is dropped and the one playing goes on.
TEST_F(Ft2, TransposedNotesStartFromBBelowCZeroToASharpNine)
{
    struct Case {
        uint8_t note;  // stored, 1 = C-0
        int8_t relative;
        int32_t period;  // handed over on the second row; 4608: the C-4 of the first row plays on
    };
    const Case cases[] = {
        {1, -1, 7744},  // B-(-1)
        {1, -2, 4608},  // below it: dropped
        {96, 23, 128},  // B-7 + 23 = A#9
        {96, 24, 4608},  // B-9: dropped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int{c.note} << " " << int{c.relative});
        sample->relative_note = 0;
        cell(0, 0) = Note{C4, 1, 0, 0, 0};
        start();
        ticks(3);
        EXPECT_EQ(ch->period, 4608);
        sample->relative_note = c.relative;  // the first row's note keeps its own transposition
        cell(0, 1) = Note{c.note, 0, 0, 0, 0};
        tick();
        EXPECT_EQ(ch->period, c.period);
    }
}

// Arpeggio finds its base note among the first eight octaves only; a note it moves to from C-8 up
// plays as C-8 without finetune, unless C-8 itself with a finetune below -8.
TEST_F(Ft2, ArpeggioNotesStopAtCEight)
{
    struct Case {
        const char* what;
        uint8_t note;
        int8_t relative;
        int8_t finetune;
        uint8_t param;
        std::vector<int32_t> periods;  // speed 3: base, then y, then x (FT2 counts the ticks down)
    };
    const Case cases[] = {
        {"inside the range", C4, 0, 0, 0x37, {4608, 4160, 4416}},
        {"a base above B-7 counts as B-7", 75, 36, 0, 0x33, {640, 1536, 1536}},
        {"C-8 keeps a finetune below -8", 94, 0, -16, 0x32, {1736, 1608, 1544}},
        {"but not one of -8", 94, 0, -8, 0x32, {1732, 1604, 1536}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sample->relative_note = c.relative;
        sample->finetune = c.finetune;
        EXPECT_EQ(handed_over({Note{c.note, 1, 0, 0x0, c.param}}, 3, &Ft2Output::period), c.periods);
    }
}

// Arpeggio and glissando round the slid pitch to a semitone first: exactly between two notes the
// lower one wins, a little past the middle the upper one.
TEST_F(Ft2, ArpeggioAndGlissandoRoundTheMiddleDown)
{
    struct Case {
        const char* what;
        std::vector<Note> rows;
        std::vector<int32_t> periods;  // speed 3
    };
    const Case cases[] = {
        {"arpeggio from half a semitone above C-4", {{C4, 1, 0, XM_EXTENDED, 0x18}, {0, 0, 0, 0x0, 0x37}},
         {4576, 4576, 4576, 4576, 4160, 4416}},
        {"arpeggio from a little more", {{C4, 1, 0, XM_EXTENDED, 0x19}, {0, 0, 0, 0x0, 0x37}},
         {4572, 4572, 4572, 4572, 4096, 4352}},
        {"glissando through the middle", {{C4, 1, 0, XM_EXTENDED, 0x31}, {C4 + 1, 0, 0, XM_TONE_PORTA, 8}},
         {4608, 4608, 4608, 4608, 4608, 4544}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(handed_over(c.rows, c.periods.size(), &Ft2Output::period), c.periods);
    }
}

// FT2 keeps the top five bits of a sample's finetune whichever tracker saved the file (OpenMPT
// before 1.22.07.19 played all eight; the ft2 mode plays what FT2 plays).
TEST_F(Ft2, FinetuneKeepsItsTopFiveBitsWhoeverSavedTheFile)
{
    struct Case {
        const char* tracker;
        bool amiga;
        int32_t period;  // C-4 with finetune -28
    };
    const Case cases[] = {
        {"FastTracker v2.00   ", false, 4608 + 16},       {"OpenMPT 1.20.01.04", false, 4608 + 16},
        {"OpenMPT 1.22.07.18", false, 4608 + 16},         {"ModPlug Tracker 1.16", false, 4608 + 16},
        {"FastTracker v2.00   ", true, ft2_amiga_period(48, -32)}, {"OpenMPT 1.20.01.04", true, ft2_amiga_period(48, -32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tracker) + (c.amiga ? " amiga" : " linear"));
        std::snprintf(t.song.tracker_name, sizeof(t.song.tracker_name), "%s", c.tracker);
        t.song.flags = c.amiga ? 0 : SONG_LINEAR_FREQUENCY;
        sample->finetune = -28;
        EXPECT_EQ(handed_over({Note{C4, 1, 0, 0, 0}}, 1, &Ft2Output::period), std::vector<int32_t>{c.period});
    }
    EXPECT_NE(ft2_amiga_period(48, -32), ft2_amiga_period(48, -24));
}

// A linear period slid past 9216 reaches the voice as FT2 plays it: its 16-bit difference to 9216
// makes the octave shift wrap, so the pitch first falls far down and later comes back up.
TEST_F(Ft2, LinearPeriodsBeyondTheTableWrapAsFt2PlaysThem)
{
    const std::vector<Note> rows = {Note{1, 1, 0, XM_PORTA_DOWN, 0xFF}, Note{0, 0, 0, XM_PORTA_DOWN, 0xFF}};
    const std::vector<int32_t> expected = {7680, 8700, 17912, 17912, 18932, 19952};
    EXPECT_EQ(handed_over(rows, 6, &Ft2Output::period), expected);
    // 13800 has the deepest shift (31); above 14080 it is 0 again: 14820 plays far above C-9.
    const std::vector<Note> further = {Note{1, 1, 0, XM_PORTA_DOWN, 0xFF}, Note{0, 0, 0, XM_PORTA_DOWN, 0xFF},
                                       Note{0, 0, 0, XM_PORTA_DOWN, 0xFF}, Note{0, 0, 0, XM_PORTA_DOWN, 0xFF}};
    const std::vector<int32_t> seen = handed_over(further, 12, &Ft2Output::period);
    EXPECT_EQ(seen[9], 21992);
    EXPECT_EQ(seen[10], -1564);
}

// FT2's square-root pan law: the sides' squares add up to the same power at every panning. The
// voice takes fine targets (65280 = full gain); a side at full volume gets at most 1 / (2 sqrt 2).
TEST_F(Ft2, PanningSidesAndTheVoiceVolume)
{
    struct Case {
        bool ft2_level;
        uint8_t pan;  // 8xx
        int32_t left, right;  // voice targets for volume 64 at full envelope and global volume
    };
    // FT2's table never quite reaches the right side: 255 keeps a sixteenth on the left. A side at
    // full volume gets the intro's 1 / 2 sqrt(2) (23080 of 65280), or at FT2's level 255/2048 (8128).
    const Case cases[] = {{false, 0x00, 23080, 0}, {false, 0xFF, 1442, 23035}, {false, 0x80, 16320, 16320},
                          {false, 0x40, 19988, 11540}, {true, 0x00, 8128, 0},  {true, 0xFF, 508, 8112},
                          {true, 0x80, 5747, 5747},    {true, 0x40, 7039, 4064}};
    sample->volume = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pan) + (c.ft2_level ? " at FT2's level" : ""));
        ft2_use_level(c.ft2_level);
        cell(0, 0) = Note{C4, 1, 0, 0x8, c.pan};
        start();
        tick();
        EXPECT_EQ(ch->voice->fine_volume, 1);
        EXPECT_EQ(ch->voice->quick_ramp, 1);
        EXPECT_EQ(ch->voice->left_volume, c.left);
        EXPECT_EQ(ch->voice->right_volume, c.right);
        const int64_t power = int64_t{c.left} * c.left + int64_t{c.right} * c.right;
        const double full = c.ft2_level ? 8128.0 : 23080.0;
        EXPECT_NEAR(static_cast<double>(power), full * full, 2 * full);
    }
    ft2_use_level(false);
}

// FT2 holds a voice's volume in 255ths: the volume in 256ths times envelope and fade-out, times the
// global volume, each product truncated, then scaled to 255 and truncated. Volume 32 plays 127/255
// (not half), volume 1 plays 3/255, and 3 at global volume 7 plays nothing.
TEST_F(Ft2, TheVoiceVolumeIsFt2sIn255ths)
{
    struct Case {
        int32_t volume, envelope, fadeout, global;  // envelope 0..64, fade-out 0..65536
        int32_t expected;
    };
    // Read back from FT2's renders (a square wave hard left at each setting).
    const Case cases[] = {{64, 64, 65536, 64, 255}, {32, 64, 65536, 64, 127}, {1, 64, 65536, 64, 3},
                          {33, 64, 65536, 32, 65},  {17, 64, 65536, 5, 4},    {13, 27, 65536, 50, 15},
                          {40, 40, 65536, 40, 61},  {63, 63, 65536, 63, 243}, {3, 64, 65536, 7, 0},
                          {37, 41, 63982, 64, 91},  {37, 41, 59320, 64, 84},  {64, 64, 53536, 64, 208}};
    for (const Case& c : cases) {
        EXPECT_EQ(ft2_volume(c.volume, c.envelope << 16, c.fadeout, c.global), c.expected)
            << c.volume << " " << c.envelope << " " << c.fadeout << " " << c.global;
    }
    // The voice takes it split by the pan law: hard left, 23080 of 65280 at 255.
    cell(0, 0) = Note{C4, 1, 0x11, 0x8, 0x00};
    start();
    tick();
    EXPECT_EQ(ch->voice->left_volume, (23080 * 3 + 127) / 255);
}

// FT2 ramps a volume set outright (Cxx, the volume column, a note cut, a key off without an
// envelope, an instrument's reset) and a note start in 5 ms, every other change linearly across the
// tick: slides, fine slides, global volume, panning. Row 1 (ticks 3..5) holds the command.
TEST_F(Ft2, VolumeRampsFiveMillisecondsOrATick)
{
    struct Case {
        const char* what;
        Note row1;
        int32_t tick;  // the tick whose hand-over is looked at
        int32_t quick_ramp;  // 1: 5 ms; 2: the tick
    };
    const Case cases[] = {
        {"Cxx", Note{0, 0, 0, XM_VOLUME, 0x20}, 3, 1},
        {"volume column set", Note{0, 0, 0x30, 0, 0}, 3, 1},
        {"note cut EC0", Note{0, 0, 0, XM_EXTENDED, 0xC0}, 3, 1},
        {"note cut EC1", Note{0, 0, 0, XM_EXTENDED, 0xC1}, 4, 1},
        {"key off", Note{OFF, 0, 0, 0, 0}, 3, 1},
        {"instrument alone", Note{0, 1, 0, 0, 0}, 3, 1},
        {"note", Note{C4, 1, 0, 0, 0}, 3, 1},
        {"A0F", Note{0, 0, 0, XM_VOLUME_SLIDE, 0x0F}, 4, 2},
        {"volume column slide", Note{0, 0, 0x62, 0, 0}, 4, 2},
        {"EA4", Note{0, 0, 0, XM_EXTENDED, 0xA4}, 3, 2},
        {"G10", Note{0, 0, 0, XM_GLOBAL_VOLUME, 0x10}, 3, 2},
        {"820", Note{0, 0, 0, 0x8, 0x20}, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Note> rows = {Note{C4, 1, 0x20, 0, 0}, c.row1};
        handed_over(rows, static_cast<size_t>(c.tick) + 1, &Ft2Output::volume);
        EXPECT_EQ(ch->voice->quick_ramp, c.quick_ramp);
        EXPECT_EQ(ch->voice->ramp_span, t.song.samples_per_tick);
    }
    // A new note moves the sounding one to the partner slot, which fades it out in 5 ms.
    handed_over({Note{C4, 1, 0, XM_VOLUME_SLIDE, 0x01}, Note{C4, 1, 0, 0, 0}}, 4, &Ft2Output::volume);
    MixVoice* old = ch->voice == &voices[0] ? &voices[32] : &voices[0];
    EXPECT_EQ(old->left_volume, 0);
    EXPECT_EQ(old->quick_ramp, 1);
}

// The panning envelope's sum is a byte in FT2: a centred note at the envelope's top (pan 256)
// plays hard left, not hard right.
TEST_F(Ft2, PanningEnvelopeAtItsTopWrapsToHardLeft)
{
    instrument->stored_pan_type = ENV_ON;
    instrument->num_pan_points = 2;
    instrument->pan_points[0] = {0, 32};
    instrument->pan_points[1] = {2, 64};
    sample->pan = 128;
    EXPECT_EQ(handed_over({Note{C4, 1, 0, 0, 0}}, 4, &Ft2Output::pan), (std::vector<int32_t>{128, 192, 0, 0}));
}

// FT2 holds the panning envelope's value at the sustain point but lets its position run on: a key
// off on the tick the point is reached plays the rest of the envelope, one later leaves the value
// where it is for good. Points: centre, hard left at tick 2 (sustain), centre again at tick 4.
TEST_F(Ft2, PanningEnvelopeHeldAtItsSustainStaysAfterTheKeyOff)
{
    instrument->stored_pan_type = ENV_ON | ENV_SUSTAIN;
    instrument->num_pan_points = 3;
    instrument->pan_points[0] = {0, 32};
    instrument->pan_points[1] = {2, 0};
    instrument->pan_points[2] = {4, 32};
    instrument->pan_sustain = 1;
    sample->pan = 128;
    // Speed 3: the key off on row 1 comes at tick 3, one tick after the sustain point was reached.
    EXPECT_EQ(handed_over({Note{C4, 1, 0, 0, 0}, Note{OFF, 0, 0, 0, 0}}, 9, &Ft2Output::pan),
              (std::vector<int32_t>{128, 64, 0, 0, 0, 0, 0, 0, 0}));
    // The volume envelope, held the same way, moves on from its sustain point after the key off.
    instrument->stored_pan_type = 0;
    instrument->stored_volume_type = ENV_ON | ENV_SUSTAIN;
    instrument->num_volume_points = 3;
    instrument->volume_points[0] = {0, 64};
    instrument->volume_points[1] = {2, 0};
    instrument->volume_points[2] = {4, 64};
    instrument->volume_sustain = 1;
    EXPECT_EQ(handed_over({Note{C4, 1, 0, 0, 0}, Note{OFF, 0, 0, 0, 0}}, 6, &Ft2Output::env_volume),
              (std::vector<int32_t>{64, 32, 0, 0, 32, 64}));
}

// The volume column's pan slides move the pan on every tick but the first; a slide left by 0 takes
// it hard left in FT2, a slide right by 0 leaves it.
TEST_F(Ft2, VolumeColumnPanSlides)
{
    struct Case {
        uint8_t volume;
        std::vector<int32_t> pans;  // ticks 3..5 (row 1)
    };
    const Case cases[] = {
        {0xD2, {128, 126, 124}}, {0xE2, {128, 130, 132}}, {0xD0, {128, 0, 0}}, {0xE0, {128, 128, 128}}};
    sample->pan = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.volume});
        std::vector<int32_t> pans = handed_over({Note{C4, 1, 0, 0, 0}, Note{0, 0, c.volume, 0, 0}}, 6, &Ft2Output::pan);
        EXPECT_EQ(std::vector<int32_t>(pans.begin() + 3, pans.end()), c.pans);
    }
}

// Arpeggio at speed 20: FT2 counts a row's ticks down (20 on tick 0) and plays 0, +x, +y by that
// count modulo 3 below 16, the base note at 16, and +y above it.
TEST_F(Ft2, ArpeggioAtHighSpeedsFollowsFt2sDownCounter)
{
    t.song.default_speed = 20;
    const std::vector<int32_t> periods = handed_over({Note{C4, 1, 0, 0, 0x37}}, 20, &Ft2Output::period);
    std::vector<int32_t> semitones;
    for (int32_t p : periods) {
        semitones.push_back((4608 - p) / 64);
    }
    EXPECT_EQ(semitones, (std::vector<int32_t>{0, 7, 7, 7, 0, 0, 7, 3, 0, 7, 3, 0, 7, 3, 0, 7, 3, 0, 7, 3}));
}

// K00 keys off on the row's first tick, as a key-off note does, except beside the volume column's
// tone portamento: there FT2 plays on. The note has a sustained volume envelope at 64 and no fade-out
// after the key off falls to 0 at once (no envelope point after the sustain).
TEST_F(Ft2, KeyOffK00ButNotBesideTheVolumeColumnsTonePortamento)
{
    instrument->stored_volume_type = ENV_ON | ENV_SUSTAIN;
    instrument->num_volume_points = 2;
    instrument->volume_points[0] = {0, 64};
    instrument->volume_points[1] = {1, 0};
    instrument->volume_sustain = 0;
    struct Case {
        Note row1;
        int32_t env_volume;  // tick 4
    };
    const Case cases[] = {{Note{0, 0, 0, XM_KEY_OFF, 0}, 0},
                          {Note{0, 1, 0, XM_KEY_OFF, 0}, 0},
                          {Note{OFF, 1, 0xF1, 0, 0}, 0},
                          {Note{0, 0, 0xF1, XM_KEY_OFF, 0}, 64},
                          {Note{0, 1, 0xF1, XM_KEY_OFF, 0}, 64},
                          {Note{C4, 1, 0xF1, XM_KEY_OFF, 0}, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row1.note) + " " + std::to_string(c.row1.volume));
        EXPECT_EQ(handed_over({Note{C4, 1, 0, 0, 0}, c.row1}, 5, &Ft2Output::env_volume).back(), c.env_volume);
    }
}

// After a row with an instrument alone, a key off fades the note out at its own instrument's rate,
// not at the numbered one's; a row with a note takes the numbered instrument's rate.
TEST_F(Ft2, AnInstrumentAloneKeepsThePlayingNotesFadeOut)
{
    Sample* other = t.add_sample({std::vector<int16_t>(20000, 500), LOOP_FORWARD, 0, 20000, 48, 64});
    Instrument* second = t.add_instrument(other);
    for (Instrument* in : {instrument, second}) {
        in->stored_volume_type = ENV_ON | ENV_SUSTAIN;
        in->num_volume_points = 1;
        in->volume_points[0] = {0, 64};
    }
    instrument->fadeout = 4096;
    second->fadeout = 0;
    // Instrument 2 alone on row 1, key off on row 2 (tick 6): tick 7 has faded by two steps.
    std::vector<int32_t> fade = handed_over({Note{C4, 1, 0, 0, 0}, Note{0, 2, 0, 0, 0}, Note{OFF, 0, 0, 0, 0}}, 8,
                                            &Ft2Output::fadeout_volume);
    EXPECT_EQ(fade.back(), 65536 - 2 * 4096);
    fade = handed_over({Note{C4, 1, 0, 0, 0}, Note{C4, 2, 0, 0, 0}, Note{OFF, 0, 0, 0, 0}}, 8,
                       &Ft2Output::fadeout_volume);
    EXPECT_EQ(fade.back(), 65536);
}

// A pattern that stores no data plays as 64 empty rows whatever its header says, as FT2 reads it;
// one that stores its cells plays the rows it says.
TEST_F(Ft2, APatternWithoutDataPlaysSixtyFourRows)
{
    t.song.patterns[0].notes = nullptr;  // 16 rows in its header, no data
    std::vector<Position> seen = rows_played(66);
    EXPECT_EQ(seen[15], Position(0, 15));
    EXPECT_EQ(seen[16], Position(0, 16));
    EXPECT_EQ(seen[63], Position(0, 63));
    EXPECT_EQ(seen[64], Position(1, 0));
    EXPECT_EQ(seen[65], Position(1, 1));
}

TEST(Playback, ModesByName)
{
    EXPECT_EQ(find_playback("ft2"), &PLAYBACK_FT2);
    EXPECT_EQ(find_playback("intro"), &PLAYBACK_INTRO);
    EXPECT_EQ(find_playback("it"), &PLAYBACK_IT);
    EXPECT_EQ(find_playback("fasttracker"), nullptr);
    EXPECT_EQ(find_playback(nullptr), nullptr);
    Song song{};
    song_use_playback(&song, &PLAYBACK_FT2);
    EXPECT_EQ(song.tick_fn, PLAYBACK_FT2.tick);
    song_use_playback(&song, &PLAYBACK_INTRO);
    EXPECT_EQ(song.tick_fn, intro_tick);
    EXPECT_EQ(PLAYBACK_INTRO.pass_ended, nullptr);
    const Note speed{0, 0, 0, 0xF, 3};
    EXPECT_FALSE(PLAYBACK_INTRO.carries_out(speed));
    EXPECT_TRUE(PLAYBACK_FT2.carries_out(speed));
}

}  // namespace
