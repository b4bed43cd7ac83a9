// playback.cpp -- the two playback modes as records, and the choice of one for a song.
#include "music/playback.h"

#include <cstring>

#include "music/engine.h"
#include "music/engine_ft2.h"

const Playback PLAYBACK_INTRO = {"intro", song_rewind, song_tick, intro_carries_out, nullptr};
const Playback PLAYBACK_FT2 = {"ft2", ft2_rewind, ft2_tick, ft2_carries_out, ft2_pass_ended};

const Playback* find_playback(const char* name)
{
    static const Playback* const MODES[] = {&PLAYBACK_INTRO, &PLAYBACK_FT2};
    for (const Playback* p : MODES) {
        if (name != nullptr && std::strcmp(name, p->name) == 0) {
            return p;
        }
    }
    return nullptr;
}

void song_use_playback(Song* song, const Playback* playback)
{
    song->playback = playback;
    song->tick_fn = playback->tick;
}
