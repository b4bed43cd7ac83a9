// playback_ft2_pitch.h -- FastTracker 2's Amiga period table, as the ft2 playback mode plays it.
#pragma once

#include <cstdint>

// The Amiga period of a 0-based note (0..119) with a finetune whose low three bits are clear
// (-128..120, 1/128 semitone), as FT2 computes its table: the published octave table (in eighths of
// a semitone) shifted down to the note's octave and rounded to the nearest period, halves down;
// a finetune between two table steps takes the mean of their periods in that octave, truncated.
int32_t ft2_amiga_period(int32_t note, int32_t finetune);
