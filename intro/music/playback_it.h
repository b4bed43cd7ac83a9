// playback_it.h -- Impulse Tracker's row and tick rules for IT songs: host channels and the voices
// they play, new note actions and duplicate checks, three envelopes with carry, fade-out,
// auto-vibrato, the volume column and every effect but the filters and MIDI macros.
#pragma once

#include <cstdint>

#include "music/song.h"

// song_play's reset in this mode: the shared reset, then every channel, voice and position memory.
void it_rewind(Song* song);
// The song's TickFn in this mode.
void it_tick(Song* song);
// Whether the mode carries out the cell's effect-column command (Z and the S commands for
// filters and MIDI do nothing here).
bool it_carries_out(const Note& cell);
// Whether the row the last tick started had already been played in the same state: one pass is
// over. Stays true once set until the next rewind.
bool it_pass_ended(const Song* song);
// Reports, one call each, what the song uses that this mode does not play, with the number of
// cells or instruments; returns how many things were reported.
int32_t it_left_out(const Song* song, void (*report)(const char* what, int64_t count, void* context), void* context);
// Voices sounding after the last tick (for tests and benchmarks).
int32_t it_voices_sounding();
