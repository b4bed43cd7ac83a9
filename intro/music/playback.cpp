// playback.cpp -- the intro's playback mode as a record, and the start of a song in a mode.
#include "music/playback.h"

#include "music/engine.h"

const Playback PLAYBACK_INTRO = {"intro", song_rewind, song_tick, intro_carries_out, nullptr, SONG_FORMAT_XM};

bool song_use_playback(Song* song, const Playback* playback)
{
    if (playback->format != song->format) {
        return false;
    }
    song->playback = playback;
    song->tick_fn = playback->tick;
    return true;
}
