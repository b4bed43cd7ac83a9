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
// Whether this engine carries out the cell's effect-column command.
bool intro_carries_out(const Note& cell);

// Order entries that can be played: the song length, within the order table.
int32_t played_length(const Song* song);
// The pattern of the current order entry; none when the entry lies outside the song or names a
// pattern that is not there.
const Pattern* current_pattern(const Song* song);
// The current row's cells, one per channel; none when the row is not in the pattern.
const Note* row_cells(const Song* song);
// The channels the engine plays: the module's, at most MAX_CHANNELS.
int32_t channel_count(const Song* song);
