// playback_choice.cpp -- the choice of a playback mode by name or by a song's format. Kept apart
// from the records so that a program naming one record links only that mode's engine.
#include <cstring>

#include "music/playback.h"

namespace {

const Playback* const MODES[] = {&PLAYBACK_FT2, &PLAYBACK_PT2, &PLAYBACK_ST3, &PLAYBACK_IT, &PLAYBACK_INTRO};

}  // namespace

int32_t playback_mode_count()
{
    return static_cast<int32_t>(sizeof(MODES) / sizeof(MODES[0]));
}

const Playback* playback_mode(int32_t index)
{
    return MODES[index];
}

const Playback* find_playback(const char* name)
{
    for (const Playback* p : MODES) {
        if (name != nullptr && std::strcmp(name, p->name) == 0) {
            return p;
        }
    }
    return nullptr;
}

const Playback* format_playback(uint8_t format)
{
    switch (format) {
    case FORMAT_MOD:
        return &PLAYBACK_PT2;
    case FORMAT_S3M:
        return &PLAYBACK_ST3;
    case FORMAT_IT:
        return &PLAYBACK_IT;
    default:
        return &PLAYBACK_FT2;
    }
}

const char* playback_names(uint8_t format)
{
    static char names[64];
    names[0] = '\0';
    const Playback* own = format_playback(format);
    std::strcat(names, own->name);
    for (const Playback* p : MODES) {
        if (p != own && (p->formats & format_bit(format)) != 0) {
            std::strcat(names, ", ");
            std::strcat(names, p->name);
        }
    }
    return names;
}
