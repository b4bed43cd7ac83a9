// playback_ft2_pitch_test.cpp -- FastTracker 2's Amiga periods and its 16.16 mixing step, against
// periods and steps read back from FT2's own renders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "music/mixer.h"
#include "music/playback_ft2_pitch.h"
#include "music/voice.h"

namespace {

struct PeriodCase {
    int32_t note;  // 0-based
    int32_t finetune;
    int32_t period;
};

// Where FT2 rounds: the high octaves' periods, to the nearest whole period with halves going down,
// and a finetune between two table steps at the mean of their periods in that octave. The last
// rows are where the published table's own arithmetic (amiga_period) is off by one.
TEST(Ft2AmigaPeriod, AsFt2PlaysThem)
{
    const PeriodCase cases[] = {
        {48, 0, 1712},    // C-4
        {0, 0, 27392},    // C-0
        {47, 0, 1814},    // B-3: the octave above's 907
        {48, -16, 1724},  // an eighth down
        {48, 8, 1706},    // between two steps: (1712 + 1700) / 2
        {71, 0, 453},     // B-5: 907 / 2, the half going down
        {95, 0, 113},     // B-7: 113.375
        {83, 0, 227},     // B-6: 226.75 rounds up
        {83, 8, 226},     // the mean of 227 and 225 (225.5 rounds up to 226 there)
        {91, 16, 142},
        {93, 40, 124},
        {71, 56, 441},
        {88, 96, 163},
    };
    for (const PeriodCase& c : cases) {
        EXPECT_EQ(ft2_amiga_period(c.note, c.finetune), c.period) << "note " << c.note << " finetune " << c.finetune;
    }
}

// Over every note and finetune FT2 plays, the period stays within 1.2 % (20 cents) and a period of
// the equal-tempered one, falls as the finetune rises and falls with every note up.
TEST(Ft2AmigaPeriod, CloseToEqualTemperamentAndFallingWithThePitch)
{
    for (int32_t note = 0; note < 120; ++note) {
        for (int32_t finetune = -128; finetune < 128; finetune += 8) {
            const int32_t period = ft2_amiga_period(note, finetune);
            const double exact = 27392.0 * std::exp2(-(note * 128.0 + finetune) / 1536.0);
            EXPECT_NEAR(period, exact, exact * 0.012 + 1.0) << note << " " << finetune;
            if (finetune > -128) {
                EXPECT_LE(period, ft2_amiga_period(note, finetune - 8)) << note << " " << finetune;
            }
            if (note > 0) {
                EXPECT_LT(period, ft2_amiga_period(note - 1, finetune)) << note << " " << finetune;
            }
        }
    }
}

struct StepCase {
    double frequency;
    uint32_t step;  // 16.16 at 44100 Hz, as FT2's render plays it
};

// FT2 truncates the step to 16 fractional bits: F-3, C-4 and C-7 on the linear table.
TEST(Ft2Step, TruncatedToSixteenFractionalBits)
{
    mixer_set_up(44100);
    const StepCase cases[] = {
        {8363.0 * std::exp2(-7.0 / 12.0), 8294},  // F-3: 8294.74 truncated
        {8363.0, 12428},                          // C-4: 12428.06
        {8363.0 * 8.0, 99424},                    // C-7: 99424.50
        {0.25, 1},                                // below 1 Hz counts as 1 Hz
    };
    for (const StepCase& c : cases) {
        MixVoice v{};
        voice_set_ft2_step(&v, c.frequency);
        EXPECT_EQ(v.speed_int, c.step >> 16) << c.frequency;
        EXPECT_EQ(v.speed_frac, (c.step & 0xFFFFu) << 16) << c.frequency;
    }
}

}  // namespace
