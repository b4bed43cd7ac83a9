// playback_ft2_pitch.cpp -- FastTracker 2's Amiga period table.
#include "music/playback_ft2_pitch.h"

namespace {

// The published octave in eighths of a semitone, from a semitone below C (907) to an eighth below
// B; C is 856, the period of C-5.
constexpr uint16_t OCTAVE_PERIODS[96] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814,
    808, 802, 796, 791, 785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725,
    720, 715, 709, 704, 699, 694, 689, 684, 678, 675, 670, 665, 660, 655, 651, 646,
    640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580, 575,
    570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457,
};

// The period at table step k (past the table: the next octave's) in the note's octave, rounded to
// the nearest whole period with halves going down.
int32_t step_period(int32_t k, int32_t octave)
{
    const int32_t scaled = k < 96 ? OCTAVE_PERIODS[k] * 32 : OCTAVE_PERIODS[k - 96] * 16;  // in octave 0
    const int32_t whole = scaled >> octave;
    const int32_t rest = scaled & ((1 << octave) - 1);
    return octave > 0 && rest > (1 << (octave - 1)) ? whole + 1 : whole;
}

}  // namespace

int32_t ft2_amiga_period(int32_t note, int32_t finetune)
{
    const int32_t fine = finetune + 128;  // 1/128 semitone above the semitone below the note
    const int32_t k = note % 12 * 8 + (fine >> 4);
    const int32_t octave = note / 12;
    if ((fine & 15) == 0) {
        return step_period(k, octave);
    }
    return (step_period(k, octave) + step_period(k + 1, octave)) >> 1;
}
