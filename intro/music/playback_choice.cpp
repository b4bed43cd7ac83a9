// playback_choice.cpp -- the choice of a playback mode by name or by a song's format, among the
// program's modes (music/format_table.h).
#include <cstring>

#include "music/format_table.h"
#include "music/playback.h"

int32_t playback_mode_count()
{
    return PROGRAM_FORMATS->mode_count;
}

const Playback* playback_mode(int32_t index)
{
    return PROGRAM_FORMATS->modes[index];
}

const Playback* find_playback(const char* name)
{
    return table_playback(PROGRAM_FORMATS, name);
}

const Playback* format_playback(uint8_t format)
{
    switch (format) {
    case FORMAT_MOD:
        return find_playback("pt2");
    case FORMAT_S3M:
        return find_playback("st3");
    case FORMAT_IT:
        return find_playback("it");
    default:
        return find_playback("ft2");
    }
}

const char* playback_names(uint8_t format)
{
    static char names[64];
    names[0] = '\0';
    const Playback* own = format_playback(format);
    if (own != nullptr) {
        std::strcat(names, own->name);
    }
    for (int32_t i = 0; i < playback_mode_count(); ++i) {
        const Playback* p = playback_mode(i);
        if (p != own && (p->formats & format_bit(format)) != 0) {
            std::strcat(names, names[0] != '\0' ? ", " : "");
            std::strcat(names, p->name);
        }
    }
    return names;
}
