// engine.h -- the row and tick engine: rows, effects and the song position, one tick at a time.
// Runs inside fill_block (the audio thread, or the main thread during the pre-fill).
#pragma once

#include <cstdint>

#include "music/song.h"

// bpm, and samples_per_tick = 2.5 x mix_rate / bpm output frames (706 at 44100 Hz and 156 BPM).
void set_bpm(Song* song, int32_t bpm);
// The song back at its start: default speed, BPM and global volume, order 0 row 0, channel records
// zeroed and linked to their voice slots.
void song_rewind(Song* song);
// The song's TickFn: tick 0 of a row runs process_row, the other ticks update_effects.
void song_tick(Song* song);
void process_row(Song* song);
void update_effects(Song* song);
