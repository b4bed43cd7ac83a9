// pitch_ft2.h -- FastTracker 2's pitch arithmetic: its Amiga period table and the mixing step it
// plays a frequency at (16 fractional bits).
#pragma once

#include <cstdint>

#include "music/mixer.h"

// The Amiga period of a 0-based note (0..119) with a finetune whose low three bits are clear
// (-128..120, 1/128 semitone), as FT2 computes its table: the published octave table (in eighths of
// a semitone) shifted down to the note's octave and rounded to the nearest period, halves down;
// a finetune between two table steps takes the mean of their periods in that octave, truncated.
int32_t ft2_amiga_period(int32_t note, int32_t finetune);
// Sets the voice's step through its sample for a playing frequency in Hz as FT2 steps: frequency /
// mix_rate truncated to 16 fractional bits (the step's low 16 bits stay clear).
void set_ft2_voice_frequency(MixVoice* voice, double frequency);
