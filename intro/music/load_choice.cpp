// load_choice.cpp -- the choice of a loader among the program's and the load of a song from bytes.
#include "music/load.h"

#include <cstring>

#include "music/format_table.h"
#include "music/module_kinds.h"

static char refusal_text[96];  // SONG_LOAD_NOT_PLAYED's text, naming what the file is

const char* song_load_error_text(SongLoadError error)
{
    switch (error) {
    case SONG_LOAD_OK:
        return "loaded";
    case SONG_LOAD_NOT_XM:
        return "not a module the player reads (XM, MOD, S3M or IT)";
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
    case SONG_LOAD_NOT_PLAYED:
        return refusal_text;
    case SONG_LOAD_TOO_LARGE:
        return "its samples and patterns unpack to more than the player holds for a module of its size";
    }
    return "unknown error";
}

const SongLoader* find_loader(const uint8_t* bytes, int32_t size)
{
    return table_loader(PROGRAM_FORMATS, bytes, size);
}

Song* load_song(const uint8_t* bytes, int32_t size, SongLoadError* error)
{
    MemoryStream stream = memory_stream(bytes, size);
    return load_song_stream(&stream, error);
}

Song* load_song_stream(MemoryStream* stream, SongLoadError* error)
{
    SongLoadError ignored = SONG_LOAD_OK;
    SongLoadError* out = error != nullptr ? error : &ignored;
    const SongLoader* loader = find_loader(stream->data, stream->size);
    if (loader == nullptr) {
        *out = SONG_LOAD_NOT_XM;
        // What the file is, only for a caller that asks why (a program that does not links no
        // table of the formats it refuses).
        if (const char* kind = error != nullptr ? unplayed_module_kind(stream->data, stream->size) : nullptr) {
            refusal_text[0] = '\0';
            std::strncat(refusal_text, kind, sizeof(refusal_text) - 13);
            std::strcat(refusal_text, ": not played");
            *out = SONG_LOAD_NOT_PLAYED;
        }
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
