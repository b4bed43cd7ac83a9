// engine_ft2.h -- FastTracker 2's row and tick rules: every effect, the whole volume column, envelopes
// as FT2 runs them, auto-vibrato, and the one-pass rule. Runs inside fill_block like the intro's engine,
// and hands each channel's state to its voice through the same update_voice.
#pragma once

#include "music/song.h"

// FT2's own level (its WAV render's: 255/2048 of a sample at full volume to one side, 9.07 dB below
// the intro's headroom) from the next rewind on; off until called.
void ft2_use_level(bool on);
// song_play's reset in this mode: the shared reset, then every FT2 channel and position memory.
void ft2_rewind(Song* song);
// The song's TickFn in this mode.
void ft2_tick(Song* song);
// Whether FastTracker 2 has the cell's effect-column command (E0, E8, EF and the letters it lacks
// do nothing in it either).
bool ft2_carries_out(const Note& cell);
// Whether the row the last tick started had already been played in the same state (order, row and
// every pattern-loop counter): one pass is over there. Stays true once set until the next rewind.
bool ft2_pass_ended(const Song* song);
