// load_one.cpp -- the load of a song with one given loader, apart from the table of all of them.
#include "music/load.h"

Song* load_song_as(const SongLoader* loader, const uint8_t* bytes, int32_t size, SongLoadError* error)
{
    SongLoadError ignored = SONG_LOAD_OK;
    SongLoadError* out = error != nullptr ? error : &ignored;
    if (loader == nullptr || bytes == nullptr || size <= 0 || !loader->probe(bytes, size)) {
        *out = SONG_LOAD_NOT_XM;
        return nullptr;
    }
    Song* song = static_cast<Song*>(song_alloc(1, sizeof(Song)));
    if (!song) {
        *out = SONG_LOAD_OUT_OF_MEMORY;
        return nullptr;
    }
    *out = SONG_LOAD_OK;
    MemoryStream stream = memory_stream(bytes, size);
    if (loader->load(song, &stream, out)) {
        return song;
    }
    free_song(song);
    return nullptr;
}
