// playback.h -- the playback modes a song can be started in (the intro's own engine, FastTracker 2's,
// ProTracker's and Scream Tracker 3's behaviour), each a record of its reset, its tick and what it plays, and the position and tempo
// rules every mode shares. Loader, voices, mixer, render and ring are the same for all modes.
#pragma once

#include "music/song.h"

struct Playback {
    const char* name;  // "intro", "ft2", "pt2", "st3" or "it"
    void (*rewind)(Song* song);  // the reset of the playback state before the song starts
    TickFn tick;  // the song's tick function in this mode
    // Whether the mode carries out the cell's effect-column command (the volume column is played
    // whole by every mode).
    bool (*carries_out)(const Note& cell);
    // Whether the row just started had been played before in the same state, so that one pass of
    // the song is over; none: the pass ends where the order position goes back.
    bool (*pass_ended)(const Song* song);
    uint32_t formats;  // bit f: the mode plays songs of ModuleFormat f (format_bit)
};

inline constexpr uint32_t format_bit(uint8_t format)
{
    return 1u << format;
}

extern const Playback PLAYBACK_INTRO;
extern const Playback PLAYBACK_FT2;
extern const Playback PLAYBACK_PT2;
extern const Playback PLAYBACK_ST3;
extern const Playback PLAYBACK_IT;

// The program's mode of that name (music/format_table.h); none for a name it has no mode of.
const Playback* find_playback(const char* name);
// Every mode of the program, by its place in its list (0 .. playback_mode_count() - 1): ft2, pt2,
// st3, it, intro where it has every one.
int32_t playback_mode_count();
const Playback* playback_mode(int32_t index);
// The mode a song of the format plays in unless another is chosen: its own tracker's (ft2 for XM);
// none where the program lacks it.
const Playback* format_playback(uint8_t format);
// The names of the modes that play the format, its own first, comma-separated ("pt2, ft2, intro").
const char* playback_names(uint8_t format);
// The mode the song is started in from now on (and its tick as the song's tick function); main
// thread, while the song is stopped.
void song_use_playback(Song* song, const Playback* playback);

// bpm, and samples_per_tick = 2.5 x mix_rate / bpm output frames (706 at 44100 Hz and 156 BPM).
void set_bpm(Song* song, int32_t bpm);
// The position, tempo and clock back at the song's start: default speed, BPM and global volume,
// order 0 row 0, no frames left in the tick, time 0. Every mode's rewind begins with it.
void song_rewind(Song* song);
// The period of a 0-based note with a finetune (-128..127, 1/128 semitone) on the Amiga table:
// 1712 for C-4 without finetune, halved with every octave up.
int32_t amiga_period(int32_t note, int32_t finetune);
// The octave-0 period at step k (0..191, eighths of a semitone from a semitone
// below C) of the Amiga period table; the steps past its octave lie an octave higher.
int32_t amiga_step(int32_t k);
