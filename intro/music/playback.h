// playback.h -- the playback modes a song can be started in (the intro's own engine, FastTracker 2's
// behaviour), each a record of its reset, its tick and what it plays, and the position and tempo
// rules every mode shares. Loader, voices, mixer, render and ring are the same for all modes.
#pragma once

#include "music/song.h"

struct Playback {
    const char* name;  // "intro" or "ft2"
    void (*rewind)(Song* song);  // the reset of the playback state before the song starts
    TickFn tick;  // the song's tick function in this mode
    // Whether the mode carries out the cell's effect-column command (the volume column is played
    // whole by every mode).
    bool (*carries_out)(const Note& cell);
    // Whether the row just started had been played before in the same state, so that one pass of
    // the song is over; none: the pass ends where the order position goes back.
    bool (*pass_ended)(const Song* song);
    uint8_t format;  // the SongFormat of the songs the mode plays
};

extern const Playback PLAYBACK_INTRO;
extern const Playback PLAYBACK_FT2;
extern const Playback PLAYBACK_IT;

// The mode of that name; none for an unknown name.
const Playback* find_playback(const char* name);
// The mode the next song_play (or song_start_offline) starts the song in; main thread, while the
// song is stopped. False, with the song's mode kept, for a mode that plays another format.
bool song_use_playback(Song* song, const Playback* playback);
// The mode of the song's own format's tracker: it for an IT, ft2 for an XM.
const Playback* format_playback(const Song* song);

// bpm, and samples_per_tick = 2.5 x mix_rate / bpm output frames (706 at 44100 Hz and 156 BPM).
void set_bpm(Song* song, int32_t bpm);
// The position, tempo and clock back at the song's start: default speed, BPM and global volume,
// order 0 row 0, no frames left in the tick, time 0. Every mode's rewind begins with it.
void song_rewind(Song* song);
// The period of a 0-based note with a finetune (-128..127, 1/128 semitone) on the Amiga table:
// 1712 for C-4 without finetune, halved with every octave up.
int32_t amiga_period(int32_t note, int32_t finetune);
