// playback_pt2.h -- ProTracker's row and tick rules for MOD songs: Amiga periods with finetune and
// their limits, the 7-bit volume, ProTracker's effects with their quirks, and the one-pass rule.
#pragma once

#include "music/song.h"

// song_play's reset in this mode: the shared reset, then every channel and position memory.
void pt2_rewind(Song* song);
// The song's TickFn in this mode.
void pt2_tick(Song* song);
// Whether ProTracker carries the cell's command out (8xx, E0x, E8x and EFx it does not).
bool pt2_carries_out(const Note& cell);
// Whether the row just started had been played before in the same state.
bool pt2_pass_ended(const Song* song);
// The Amiga period of a song-model note (1-based; ProTracker's C-1 is note 37) at a finetune of
// -8..7, from ProTracker's tables (extended by octaves beyond its three).
int32_t pt2_note_period(int32_t note, int32_t finetune);
