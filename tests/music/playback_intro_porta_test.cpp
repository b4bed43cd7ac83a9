// playback_intro_porta_test.cpp -- tone portamento (effects 3 and 5, volume column F): the note becomes the
// target and goes on sounding, the period slides toward it without passing it, the speed is
// remembered, and 5xy slides the volume as well.
#include <gtest/gtest.h>

#include <vector>

#include "support/engine_fixture.h"

namespace {

// Stored notes and their periods without relative note or finetune.
constexpr uint8_t B3 = 48;  // 4672
constexpr uint8_t C4 = 49;  // 4608
constexpr uint8_t CS4 = 50;  // 4544
constexpr uint8_t D4 = 51;  // 4480
constexpr uint8_t G4 = 56;  // 4160
constexpr uint8_t C5 = 61;  // 3840

constexpr uint8_t PORTA = 3;
constexpr uint8_t PORTA_VOLUME_SLIDE = 5;
constexpr int32_t SPEED = 6;

class EnginePorta : public ::testing::Test {
protected:
    TestSong t{1, SPEED, 125, {0}};
    Sample* sample = nullptr;
    Sample* quiet_sample = nullptr;
    SongChannel* ch = &channel_table[0];

    void SetUp() override
    {
        mixer_set_up(44100);
        t.add_pattern(16);
        sample = t.add_sample({std::vector<int16_t>(10000, 500), LOOP_FORWARD, 0, 10000, 40});
        quiet_sample = t.add_sample({std::vector<int16_t>(10000, 300), LOOP_FORWARD, 0, 10000, 10});
        t.add_instrument(sample);
        t.add_instrument(quiet_sample);
        intro_rewind(&t.song);
    }

    Note& cell(int32_t row) { return t.cell(0, row, 0); }

    void tick() { intro_tick(&t.song); }

    // The channel's period after each tick of the next row.
    std::vector<int32_t> row_periods()
    {
        std::vector<int32_t> periods;
        for (int32_t k = 0; k < SPEED; ++k) {
            tick();
            periods.push_back(ch->period);
        }
        return periods;
    }

    void play_rows(int32_t rows)
    {
        for (int32_t k = 0; k < rows * SPEED; ++k) {
            tick();
        }
    }
};

struct SlideCase {
    const char* name;
    Note porta;  // row 1, after C-4 on row 0
    std::vector<int32_t> periods;  // ticks 0 to 5 of row 1
};

TEST_F(EnginePorta, PeriodSlidesByFourTimesTheSpeedAndStopsAtTheTarget)
{
    const SlideCase cases[] = {
        {"up, not reached", {D4, 0, 0, PORTA, 0x02}, {4608, 4600, 4592, 4584, 4576, 4568}},
        {"up, reached on tick 4", {CS4, 0, 0, PORTA, 0x04}, {4608, 4592, 4576, 4560, 4544, 4544}},
        {"down, 20 a tick, not past", {B3, 0, 0, PORTA, 0x05}, {4608, 4628, 4648, 4668, 4672, 4672}},
        {"a step wider than the way", {D4, 0, 0, PORTA, 0xFF}, {4608, 4480, 4480, 4480, 4480, 4480}},
        {"5xy before any speed", {D4, 0, 0, PORTA_VOLUME_SLIDE, 0x00}, {4608, 4608, 4608, 4608, 4608, 4608}},
        {"volume column F2: 32 x 4 a tick", {G4, 0, 0xF2, 0, 0}, {4608, 4480, 4352, 4224, 4160, 4160}},
        {"volume column F0 without a speed", {D4, 0, 0xF0, 0, 0}, {4608, 4608, 4608, 4608, 4608, 4608}},
    };
    for (const SlideCase& c : cases) {
        SCOPED_TRACE(c.name);
        intro_rewind(&t.song);
        cell(0) = Note{C4, 1, 0, 0, 0};
        cell(1) = c.porta;
        play_rows(1);
        EXPECT_EQ(row_periods(), c.periods);
    }
}

TEST_F(EnginePorta, SlideEndsOnThePitchOfTheTargetNote)
{
    cell(0) = Note{C4, 1, 0, 0, 0};
    cell(1) = Note{CS4, 0, 0, PORTA, 0x08};
    cell(2) = Note{CS4, 1, 0, 0, 0};
    play_rows(2);
    const uint32_t slid_int = ch->voice->speed_int;
    const uint32_t slid_frac = ch->voice->speed_frac;
    tick();
    EXPECT_EQ(ch->period, 4544);
    EXPECT_EQ(ch->voice->speed_int, slid_int);
    EXPECT_EQ(ch->voice->speed_frac, slid_frac);
}

struct PortaKind {
    const char* name;
    uint8_t volume;
    uint8_t effect;
    uint8_t param;
};

// The porta cell names the other instrument and a note: neither replaces the channel's sample,
// nothing restarts, but the instrument number still gives the sample's default volume back.
TEST_F(EnginePorta, PortaNoteKeepsTheSoundingSampleAndBecomesTheTarget)
{
    const PortaKind kinds[] = {
        {"3xx", 0, PORTA, 0x04},
        {"5xy", 0, PORTA_VOLUME_SLIDE, 0x01},
        {"volume column F", 0xF1, 0, 0},
    };
    for (const PortaKind& k : kinds) {
        SCOPED_TRACE(k.name);
        mixer_set_up(44100);
        intro_rewind(&t.song);
        cell(0) = Note{C4, 1, 0x20, 0, 0};  // volume 16
        cell(1) = Note{D4, 2, k.volume, k.effect, k.param};
        play_rows(1);
        MixVoice* playing = ch->voice;
        playing->position_int = 777;
        tick();
        EXPECT_EQ(ch->voice, playing);
        EXPECT_EQ(playing->position_int, 777u);
        EXPECT_EQ(playing->sample, sample);
        EXPECT_EQ(voices[32].sample, nullptr);
        EXPECT_EQ(ch->update_flags & UPDATE_TRIGGER, 0);
        EXPECT_EQ(ch->instrument, 0);
        EXPECT_EQ(ch->note, C4 - 1);
        EXPECT_EQ(ch->sample, sample);
        EXPECT_EQ(ch->period, 4608);
        EXPECT_EQ(ch->real_note, D4 - 1);
        EXPECT_EQ(ch->base_period, 4480);
        EXPECT_EQ(ch->porta_target, 4480);
        EXPECT_EQ(ch->volume, 40);
    }
}

TEST_F(EnginePorta, SpeedIsRememberedAcrossEffectAndVolumeColumn)
{
    cell(0) = Note{C4, 1, 0, 0, 0};
    cell(1) = Note{C5, 0, 0, PORTA, 0x02};  // 8 a tick
    cell(2) = Note{0, 0, 0, PORTA, 0x00};  // 300: 8 again
    cell(3) = Note{0, 0, 0xF0, 0, 0};  // F0: the same memory
    cell(4) = Note{0, 0, 0xF1, 0, 0};  // F1: speed 16, 64 a tick
    cell(5) = Note{0, 0, 0, PORTA, 0x00};  // 300: 16 from F1
    cell(6) = Note{0, 0, 0, PORTA, 0x00};
    play_rows(1);
    std::vector<int32_t> row_ends;
    for (int32_t row = 1; row <= 6; ++row) {
        row_ends.push_back(row_periods().back());
    }
    const std::vector<int32_t> expected = {4568, 4528, 4488, 4168, 3848, 3840};
    EXPECT_EQ(row_ends, expected);
}

TEST_F(EnginePorta, PortaWithVolumeSlideSlidesBothAndRemembersTheVolumeSlide)
{
    cell(0) = Note{C4, 1, 0, 0, 0};
    cell(1) = Note{G4, 0, 0, PORTA, 0x04};  // 16 a tick
    cell(2) = Note{0, 0, 0, PORTA_VOLUME_SLIDE, 0x02};  // down 2 a tick
    cell(3) = Note{0, 0, 0, PORTA_VOLUME_SLIDE, 0x00};  // 500: down 2 again
    cell(4) = Note{0, 0, 0, PORTA_VOLUME_SLIDE, 0x30};  // up 3 a tick
    play_rows(2);
    EXPECT_EQ(ch->period, 4528);
    EXPECT_EQ(ch->volume, 40);
    const int32_t periods[] = {4448, 4368, 4288};
    const int32_t volumes[] = {30, 20, 35};
    for (int32_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row + 2);
        MixVoice* playing = ch->voice;
        EXPECT_EQ(row_periods().back(), periods[row]);
        EXPECT_EQ(ch->volume, volumes[row]);
        EXPECT_EQ(ch->voice, playing);
    }
}

TEST_F(EnginePorta, PortaWithoutAnyTargetMovesNothing)
{
    cell(0) = Note{C4, 1, 0, 0, 0};
    cell(1) = Note{0, 0, 0, PORTA, 0x10};
    cell(2) = Note{0, 0, 0xF8, 0, 0};
    play_rows(1);
    EXPECT_EQ(row_periods(), std::vector<int32_t>(SPEED, 4608));
    EXPECT_EQ(row_periods(), std::vector<int32_t>(SPEED, 4608));
}

// A porta note slides what plays; on a channel that plays nothing it starts nothing.
TEST_F(EnginePorta, PortaNoteOnASilentChannelStartsNothing)
{
    cell(0) = Note{C4, 1, 0, PORTA, 0x04};
    play_rows(1);
    EXPECT_EQ(voices[0].sample, nullptr);
    EXPECT_EQ(voices[32].sample, nullptr);
}

// A normal note after a slide plays at its own period again and retriggers.
TEST_F(EnginePorta, NormalNoteAfterASlideStartsAtItsOwnPeriod)
{
    cell(0) = Note{C4, 1, 0, 0, 0};
    cell(1) = Note{G4, 0, 0, PORTA, 0x04};
    cell(2) = Note{B3, 1, 0, 0, 0};
    play_rows(2);
    MixVoice* before = ch->voice;
    EXPECT_EQ(row_periods(), std::vector<int32_t>(SPEED, 4672));
    EXPECT_NE(ch->voice, before);
}

}  // namespace
