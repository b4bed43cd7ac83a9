// playback_choice.cpp -- the choice of a playback mode by name. Kept apart from the records so that
// a program naming one record links only that mode's engine.
#include <cstring>

#include "music/playback.h"

const Playback* find_playback(const char* name)
{
    static const Playback* const MODES[] = {&PLAYBACK_INTRO, &PLAYBACK_FT2, &PLAYBACK_IT};
    for (const Playback* p : MODES) {
        if (name != nullptr && std::strcmp(name, p->name) == 0) {
            return p;
        }
    }
    return nullptr;
}

const Playback* format_playback(const Song* song)
{
    return song->format == SONG_FORMAT_IT ? &PLAYBACK_IT : &PLAYBACK_FT2;
}
