// load.cpp -- the load of a song with a given loader, and the loaders' error texts. The table of
// every loader is load_table.cpp's, so that a program that names its one loader links only that one.
#include "music/load.h"


const char* song_load_error_text(SongLoadError error)
{
    switch (error) {
    case SONG_LOAD_OK:
        return "loaded";
    case SONG_LOAD_NOT_XM:
        return "not an XM module";
    case SONG_LOAD_TRUNCATED:
        return "truncated module";
    case SONG_LOAD_TOO_MANY_CHANNELS:
        return "more channels than the player holds (at most 32)";
    case SONG_LOAD_TOO_MANY_SAMPLES:
        return "an instrument has more than 16 samples";
    case SONG_LOAD_OUT_OF_MEMORY:
        return "out of memory";
    case SONG_LOAD_TOO_MANY_PATTERNS:
        return "more patterns than an XM module holds (at most 256)";
    case SONG_LOAD_TOO_MANY_INSTRUMENTS:
        return "more instruments than an XM module holds (at most 128)";
    case SONG_LOAD_TOO_LARGE:
        return "its samples and patterns unpack to more than the player holds for a module of its size";
    }
    return "unknown error";
}

Song* load_song_with(const SongLoader* loader, MemoryStream* stream, SongLoadError* error)
{
    SongLoadError ignored = SONG_LOAD_OK;
    SongLoadError* out = error != nullptr ? error : &ignored;
    if (loader == nullptr || stream->data == nullptr || stream->size <= 0 || !loader->probe(stream->data, stream->size)) {
        *out = SONG_LOAD_NOT_XM;
        return nullptr;
    }
    Song* song = static_cast<Song*>(song_alloc(1, sizeof(Song)));
    if (!song) {
        *out = SONG_LOAD_OUT_OF_MEMORY;
        return nullptr;
    }
    *out = SONG_LOAD_OK;
    if (loader->load(song, stream, out)) {
        return song;
    }
    free_song(song);
    return nullptr;
}
