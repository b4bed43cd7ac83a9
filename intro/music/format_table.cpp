// format_table.cpp -- the look-ups in a table of loaders and modes (the tables themselves are each
// a file of their own, so that a program links only the one it plays with).
#include "music/format_table.h"

#include <cstring>

const SongLoader* table_loader(const FormatTable* table, const uint8_t* bytes, int32_t size)
{
    if (bytes == nullptr || size <= 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < table->loader_count; ++i) {
        if (table->loaders[i]->probe(bytes, size)) {
            return table->loaders[i];
        }
    }
    return nullptr;
}

const Playback* table_playback(const FormatTable* table, const char* name)
{
    for (int32_t i = 0; name != nullptr && i < table->mode_count; ++i) {
        if (std::strcmp(name, table->modes[i]->name) == 0) {
            return table->modes[i];
        }
    }
    return nullptr;
}

bool table_plays(const FormatTable* table, const uint8_t* bytes, int32_t size, const char* mode)
{
    const SongLoader* loader = table_loader(table, bytes, size);
    const Playback* playback = table_playback(table, mode);
    return loader != nullptr && playback != nullptr && (playback->formats & format_bit(loader->format)) != 0;
}
