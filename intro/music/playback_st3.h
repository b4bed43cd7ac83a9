// playback_st3.h -- Scream Tracker 3's row and tick rules for S3M songs: its periods and limits, the
// shared effect memory, its volume slides and their quirks, the stereo and mono flags, and the
// one-pass rule.
#pragma once

#include "music/song.h"

// song_play's reset in this mode: the shared reset, then every channel and position memory.
void st3_rewind(Song* song);
// The song's TickFn in this mode.
void st3_tick(Song* song);
// Whether Scream Tracker 3 carries the cell's command out here (M, N, P, W, Y, Z and the S
// commands S0, S5, S6, S7, S9, SA and SF it does not).
bool st3_carries_out(const Note& cell);
// Whether the row just started had been played before in the same state.
bool st3_pass_ended(const Song* song);
// The period of a song-model note (1-based, C-4 is 49) for a sample of that middle-C rate, in whole
// units of Scream Tracker's (the mode itself keeps sixteenths of them).
int32_t st3_note_period(int32_t note, uint32_t c5_speed);
