// playback_ft2_pitch.cpp -- FastTracker 2's Amiga periods: the shared octave table rounded its way.
#include "music/playback_ft2_pitch.h"

#include "music/playback.h"

namespace {

// The period at table step k (past the table: the next octave's) in the note's octave, rounded to
// the nearest whole period with halves going down.
int32_t step_period(int32_t k, int32_t octave)
{
    const int32_t scaled = amiga_step(k);  // in octave 0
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
