// playback_intro_row_test.cpp -- the intro mode's row and tick engine on songs built in code: tick
// length, the order list and its wrap, the effects tick by tick, key off, sample offsets, and
// broken positions.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "support/engine_fixture.h"

namespace {

constexpr uint8_t C4 = 49;  // stored note: C-4, period 4608 without relative note or finetune

struct TempoCase {
    int32_t bpm;
    int32_t rate;
    int32_t frames;
};

TEST(EngineTempo, FramesPerTick)
{
    // 2.5 x rate / bpm, truncated; a tempo below 1 counts as 1, and a tick has at least one frame.
    const TempoCase cases[] = {
        {156, 44100, 706}, {125, 44100, 882}, {156, 22050, 353}, {32, 44100, 3445},
        {255, 44100, 432}, {0, 44100, 110250}, {-7, 44100, 110250}, {32767, 8000, 1},
    };
    for (const TempoCase& c : cases) {
        mix_rate = c.rate;
        Song song{};
        set_bpm(&song, c.bpm);
        EXPECT_EQ(song.samples_per_tick, c.frames) << c.bpm << " BPM at " << c.rate << " Hz";
        EXPECT_EQ(song.bpm, c.bpm);
    }
    mix_rate = 44100;
}

class Engine : public ::testing::Test {
protected:
    TestSong t{2, 9, 156, {0}};
    Sample* sample = nullptr;
    Instrument* instrument = nullptr;
    SongChannel* ch = &channel_table[0];

    void SetUp() override
    {
        mixer_set_up(44100);
        t.add_pattern(64);
        sample = t.add_sample({std::vector<int16_t>(10000, 500), LOOP_FORWARD, 0, 10000, 20, 100});
        instrument = t.add_instrument(sample);
        intro_rewind(&t.song);
    }

    Note& cell(int32_t row, int32_t channel = 0) { return t.cell(0, row, channel); }

    void note(int32_t row, uint8_t effect = 0, uint8_t param = 0, uint8_t volume = 0)
    {
        cell(row) = Note{C4, 1, volume, effect, param};
    }

    void tick() { intro_tick(&t.song); }

    void ticks(int32_t n)
    {
        for (int32_t k = 0; k < n; ++k) {
            tick();
        }
    }
};

TEST_F(Engine, TickCounterRunsThroughTheSpeed)
{
    EXPECT_EQ(t.song.samples_per_tick, 706);
    for (int32_t k = 0; k < 20; ++k) {
        tick();
        EXPECT_EQ(t.song.tick, (k + 1) % 9);
        EXPECT_EQ(t.song.row, k / 9);
    }
}

TEST_F(Engine, OrderListWrapsToTheRestartPosition)
{
    // The program's own order table: 2, 3, 0, 0, 1, 1, 4, 4, played through twice.
    for (int32_t restart : {0, 3, 8, 200}) {
        TestSong s{1, 1, 156, {2, 3, 0, 0, 1, 1, 4, 4}, restart};
        for (int32_t p = 0; p < 5; ++p) {
            s.add_pattern(64);
            s.cell(p, 0, 0).param = static_cast<uint8_t>(p);  // marks the pattern being played
        }
        intro_rewind(&s.song);
        std::vector<std::pair<int32_t, int32_t>> seen;
        for (int32_t k = 0; k < 2 * 8 * 64; ++k) {
            intro_tick(&s.song);
            seen.emplace_back(s.song.order, s.song.row);
        }
        const int32_t resumed = restart < 8 ? restart : 0;  // outside the song: from the start
        EXPECT_EQ(seen[7 * 64 + 63], std::make_pair(7, 63)) << "restart " << restart;
        EXPECT_EQ(seen[8 * 64], std::make_pair(resumed, 0)) << "restart " << restart;
        EXPECT_EQ(seen[64], std::make_pair(1, 0));
    }
}

TEST_F(Engine, ArpeggioOffsetsByTickModThree)
{
    struct Case {
        uint8_t param;
        int32_t offsets[9];
    };
    const Case cases[] = {
        {0x03, {0, 0, 192, 0, 0, 192, 0, 0, 192}},
        {0x30, {0, 192, 0, 0, 192, 0, 0, 192, 0}},
        {0x47, {0, 256, 448, 0, 256, 448, 0, 256, 448}},
    };
    for (const Case& c : cases) {
        intro_rewind(&t.song);
        note(0, 0, c.param);
        for (int32_t k = 0; k < 9; ++k) {
            tick();
            EXPECT_EQ(ch->period_offset, c.offsets[k]) << "param " << int{c.param} << " tick " << k;
        }
    }
}

TEST_F(Engine, ArpeggioWithoutParameterTouchesNothing)
{
    note(0);
    tick();
    for (int32_t k = 1; k < 9; ++k) {
        tick();
        EXPECT_EQ(ch->update_flags, 0) << "tick " << k;
    }
}

TEST_F(Engine, VolumeSlideRemembersItsParameterAndXWins)
{
    note(0, 10, 0x12);
    cell(1) = Note{0, 0, 0, 10, 0x00};
    cell(2) = Note{0, 0, 0, 10, 0x03};
    std::vector<int32_t> volumes;
    for (int32_t k = 0; k < 27; ++k) {
        tick();
        volumes.push_back(ch->volume);
    }
    EXPECT_EQ(volumes[0], 20);
    EXPECT_EQ(volumes[8], 28);  // A12: up by 1 per tick
    EXPECT_EQ(volumes[9], 28);
    EXPECT_EQ(volumes[17], 36);  // A00: the same again
    EXPECT_EQ(volumes[26], 12);  // A03: down by 3
}

TEST_F(Engine, NoteCutSilencesAtItsTick)
{
    note(0, 14, 0xC7);
    note(1, 14, 0xC0);
    for (int32_t k = 0; k < 9; ++k) {
        tick();
        EXPECT_EQ(ch->volume, k < 7 ? 20 : 0) << "EC7 tick " << k;
    }
    for (int32_t k = 0; k < 9; ++k) {
        tick();
        EXPECT_EQ(ch->volume, 20) << "EC0 tick " << k;
    }
}

TEST_F(Engine, NoteDelayStartsTheNoteOnItsTick)
{
    cell(0) = Note{C4 + 12, 1, 0, 0, 0};
    cell(1) = Note{C4, 1, 0x30, 14, 0xD2};
    ticks(9);
    MixVoice* before = ch->voice;
    const MixVoice held = *before;
    const int32_t period = ch->period;
    tick();  // tick 0: nothing reaches the voice yet
    EXPECT_EQ(ch->voice, before);
    EXPECT_EQ(ch->period, period);
    EXPECT_EQ(std::memcmp(&held, ch->voice, sizeof(MixVoice)), 0);
    tick();  // tick 1
    EXPECT_EQ(std::memcmp(&held, ch->voice, sizeof(MixVoice)), 0);
    tick();  // tick 2: the note starts on the partner voice with the row's volume column and period
    EXPECT_NE(ch->voice, before);
    EXPECT_EQ(ch->period, 4608);
    EXPECT_EQ(ch->volume, 32);
    EXPECT_EQ(ch->voice->position_int, 0u);
    const MixVoice started = *ch->voice;
    ticks(6);  // ticks 3 to 8
    EXPECT_EQ(std::memcmp(&started, ch->voice, sizeof(MixVoice)), 0);
}

TEST_F(Engine, NoteDelayOfZeroOrAtLeastTheSpeedNeverSounds)
{
    for (uint8_t param : {uint8_t{0xD0}, uint8_t{0xD9}, uint8_t{0xDF}}) {
        mixer_set_up(44100);
        intro_rewind(&t.song);
        note(0, 14, param);
        ticks(9);
        EXPECT_EQ(voices[0].sample, nullptr) << "ED" << (param & 15);
        EXPECT_EQ(voices[32].sample, nullptr) << "ED" << (param & 15);
    }
}

TEST_F(Engine, KeyOffWithoutEnvelopeSilencesAtOnce)
{
    note(0);
    cell(1) = Note{NOTE_KEY_OFF, 0, 0, 0, 0};
    ticks(9);
    EXPECT_GT(ch->voice->volume, 0);
    tick();
    EXPECT_EQ(ch->env_volume, 0);
    EXPECT_EQ(ch->voice->volume, 0);
    EXPECT_EQ(ch->voice->left_volume, 0);
}

TEST_F(Engine, KeyOffEffectLetsTheEnvelopePassSustainAndFadesOut)
{
    instrument->volume_points[0] = {0, 64};
    instrument->volume_points[1] = {2, 48};
    instrument->volume_points[2] = {12, 8};
    instrument->num_volume_points = 3;
    instrument->volume_type = ENV_ON | ENV_SUSTAIN;
    instrument->volume_sustain = 1;
    instrument->fadeout = 1000;
    note(0);
    cell(1) = Note{0, 0, 0, 20, 0};
    ticks(9);
    EXPECT_EQ(ch->env_volume, 48) << "held at the sustain point";
    EXPECT_EQ(ch->fadeout_volume, 65536);
    ticks(9);
    EXPECT_EQ(ch->key_off, 1);
    EXPECT_LT(ch->env_volume, 48);
    EXPECT_EQ(ch->fadeout_volume, 65536 - 9 * 1000);
}

TEST_F(Engine, SampleOffsetPastTheEndSetsThePlayingVoiceBack)
{
    Sample* short_sample = t.add_sample({std::vector<int16_t>(1000, 500), LOOP_FORWARD, 0, 1000});
    instrument->samples[0] = short_sample;
    note(0);
    cell(1) = Note{0, 0, 0, 9, 0x10};  // 4096 frames: past the end
    ticks(9);
    voices[0].position_int = 700;
    tick();
    EXPECT_EQ(ch->voice, &voices[0]) << "no new note";
    EXPECT_EQ(voices[0].sample, short_sample);
    EXPECT_EQ(voices[0].position_int, 0u);
}

// The stop plays on forward from frame 0 also when the voice was moving back through a ping-pong
// loop that starts above 0: backward from frame 0 it would never meet the loop again.
TEST_F(Engine, SampleOffsetPastTheEndLeavesAPingPongLoopForward)
{
    Sample* bouncing = t.add_sample({ramp_frames(300, 10), LOOP_PINGPONG, 100, 100});
    instrument->samples[0] = bouncing;
    note(0);
    cell(1) = Note{0, 0, 0, 9, 0x10};
    ticks(9);
    voices[0].position_int = 150;
    voices[0].direction = 2;
    tick();
    EXPECT_EQ(voices[0].position_int, 0u);
    EXPECT_EQ(voices[0].direction, 1);
    // Three frames per frame: frame 0 to the loop in about 33 frames, then inside it for good.
    voices[0].speed_int = 3;
    voices[0].speed_frac = 0;
    std::vector<float> out(2 * 4000, 0.0f);
    for (int32_t slice = 0; slice < 10; ++slice) {
        mix_voices(out.data(), 400);
        ASSERT_EQ(voices[0].sample, bouncing);
        ASSERT_GE(voices[0].position_int, 99u) << "slice " << slice;
        ASSERT_LE(voices[0].position_int, 200u) << "slice " << slice;
    }
}

TEST_F(Engine, SampleOffsetWithoutANoteWaitsForTheNextNote)
{
    note(0);
    cell(1) = Note{0, 0, 0, 9, 0x02};
    note(2, 9, 0x00);  // 900: the remembered offset again
    ticks(9);
    voices[0].position_int = 300;
    tick();
    EXPECT_EQ(voices[0].position_int, 300u) << "nothing restarts";
    EXPECT_EQ(voices[0].start_offset, 512u);
    ticks(8);
    tick();
    EXPECT_EQ(ch->voice, &voices[32]);
    EXPECT_EQ(ch->voice->position_int, 512u);
}

TEST_F(Engine, InstrumentBeyondTheSongPlaysNothingAndKeepsTheSample)
{
    note(0);
    cell(1) = Note{C4, 9, 0, 0, 0};
    ticks(10);
    EXPECT_EQ(ch->sample, sample);
    EXPECT_EQ(ch->voice->sample, &empty_sample);
}

TEST_F(Engine, VibratoRestartsWithEveryInstrumentNumber)
{
    note(0, 4, 0x52);
    ticks(9);
    EXPECT_EQ(ch->vibrato_pos, 5 * 8 - 64);
    note(1, 4, 0x00);
    tick();
    EXPECT_EQ(ch->vibrato_pos, 0);
    EXPECT_EQ(ch->vibrato_speed, 5);
    EXPECT_EQ(ch->vibrato_depth, 2);
}

// Positions that name nothing must read nothing and keep the song moving.
TEST(EngineBrokenPositions, EmptySongLengthReadsNoRows)
{
    mixer_set_up(44100);
    TestSong s{2, 3, 125, {}};
    s.song.orders[0] = 0;
    s.add_pattern(4);
    s.cell(0, 0, 0) = Note{C4, 1, 0, 0, 0};
    s.add_instrument(s.add_sample({std::vector<int16_t>(100, 500)}));
    intro_rewind(&s.song);
    for (int32_t k = 0; k < 30; ++k) {
        intro_tick(&s.song);
        ASSERT_EQ(s.song.order, 0);
    }
    EXPECT_EQ(voices[0].sample, nullptr);
}

TEST(EngineBrokenPositions, MissingAndEmptyPatternsAreSkipped)
{
    mixer_set_up(44100);
    TestSong s{1, 1, 125, {0, 7, 1, 0}};
    s.add_pattern(2);
    s.add_pattern(0);  // pattern 1 has no rows; pattern 7 does not exist
    s.add_instrument(s.add_sample({std::vector<int16_t>(100, 500)}));
    s.cell(0, 0, 0) = Note{C4, 1, 0, 0, 0};
    intro_rewind(&s.song);
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (int32_t k = 0; k < 12; ++k) {
        intro_tick(&s.song);
        seen.emplace_back(s.song.order, s.song.row);
    }
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1},
    };
    EXPECT_EQ(seen, expected);
}

TEST(EngineBrokenPositions, OrderTableLongerThanItsStorageWrapsInside)
{
    mixer_set_up(44100);
    TestSong s{1, 1, 125, {0}};
    s.song.song_length = 300;
    s.add_pattern(1);
    intro_rewind(&s.song);
    for (int32_t k = 0; k < 600; ++k) {
        intro_tick(&s.song);
        ASSERT_LT(s.song.order, 256);
    }
}

TEST_F(Engine, StoredNotesAbove96AreNoNote)
{
    note(0);
    ticks(9);
    MixVoice* playing = ch->voice;
    for (uint8_t stored : {uint8_t{97}, uint8_t{98}, uint8_t{160}, uint8_t{254}}) {
        cell(1) = Note{stored, 0, 0, 0, 0};
        t.song.next_row = 1;
        t.song.tick = 0;
        tick();
        EXPECT_EQ(ch->note, C4 - 1) << "stored note " << int{stored};
        EXPECT_EQ(ch->voice, playing) << "stored note " << int{stored};
    }
}

TEST(EngineBrokenPositions, ChannelsBeyondTheTableAreNotPlayed)
{
    mixer_set_up(44100);
    TestSong s{40, 1, 125, {0}};
    s.add_pattern(1);
    s.add_instrument(s.add_sample({std::vector<int16_t>(100, 500)}));
    for (int32_t c = 0; c < 40; ++c) {
        s.cell(0, 0, c) = Note{C4, 1, 0, 0, 0};
    }
    intro_rewind(&s.song);
    intro_tick(&s.song);
    EXPECT_NE(voices[31].sample, nullptr);
}

}  // namespace
