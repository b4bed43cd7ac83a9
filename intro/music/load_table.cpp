// load_table.cpp -- the table of every loader the player has, the choice among them by the module's
// first bytes and the load of a song from bytes with the loader that takes them.
#include "music/load.h"

const SongLoader* const SONG_LOADERS[] = {&LOADER_XM, &LOADER_IT};
const int32_t SONG_LOADER_COUNT = sizeof(SONG_LOADERS) / sizeof(SONG_LOADERS[0]);

const SongLoader* find_loader(const uint8_t* bytes, int32_t size)
{
    if (bytes == nullptr || size <= 0) {
        return nullptr;
    }
    for (int32_t i = 0; i < SONG_LOADER_COUNT; ++i) {
        if (SONG_LOADERS[i]->probe(bytes, size)) {
            return SONG_LOADERS[i];
        }
    }
    return nullptr;
}

Song* load_song(const uint8_t* bytes, int32_t size, SongLoadError* error)
{
    MemoryStream stream = memory_stream(bytes, size);
    return load_song_stream(&stream, error);
}

Song* load_song_stream(MemoryStream* stream, SongLoadError* error)
{
    return load_song_with(find_loader(stream->data, stream->size), stream, error);
}
