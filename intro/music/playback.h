// playback.h -- the playback modes a song can be started in: the intro's own engine, FastTracker
// 2's, ProTracker's and Scream Tracker 3's behaviour, each a record of its reset, its tick and what
// it plays. Loader, mixer, ring and clock are the same for all.
#pragma once

#include "music/song.h"

struct Playback {
    const char* name;  // "intro" or "ft2"
    void (*rewind)(Song* song);  // song_play's reset of the playback state
    TickFn tick;  // the song's tick function in this mode
    // Whether the mode carries out the cell's effect-column command (the volume column is played
    // whole by both).
    bool (*carries_out)(const Note& cell);
    // Whether the row just started had been played before in the same state, so that one pass of
    // the song is over; none: the pass ends where the order position goes back.
    bool (*pass_ended)(const Song* song);
    uint32_t formats;  // bit f: the mode plays songs of ModuleFormat f
};

inline constexpr uint32_t format_bit(uint8_t format)
{
    return 1u << format;
}

extern const Playback PLAYBACK_INTRO;
extern const Playback PLAYBACK_FT2;
extern const Playback PLAYBACK_PT2;
extern const Playback PLAYBACK_ST3;

// The mode of that name; none for an unknown name.
const Playback* find_playback(const char* name);
// The mode a song of the format plays in unless another is chosen: its own tracker's (ft2 for XM).
const Playback* format_playback(uint8_t format);
// The names of the modes that play the format, comma-separated ("pt2, ft2, intro").
const char* playback_names(uint8_t format);
// The mode the next song_play (or song_start_offline) starts the song in; main thread, while the
// song is stopped.
void song_use_playback(Song* song, const Playback* playback);
