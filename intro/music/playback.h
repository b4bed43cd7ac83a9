// playback.h -- the playback modes a song can be started in: the intro's own engine and FastTracker
// 2's behaviour, each a record of its reset, its tick and what it plays. Loader, mixer, ring and clock
// are the same for both.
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
