// load.h -- the loaders: one record per module format (XM, S3M, IT, MOD), each with a probe of the first
// bytes and a load into the song model, fed from the module's bytes in memory.
#pragma once

#include <cstdint>

#include "music/memory_stream.h"
#include "music/song.h"

// Why a load failed; SONG_LOAD_OK after a success.
enum SongLoadError : uint8_t {
    SONG_LOAD_OK,
    SONG_LOAD_NOT_XM,
    SONG_LOAD_TRUNCATED,
    SONG_LOAD_TOO_MANY_CHANNELS,
    SONG_LOAD_TOO_MANY_SAMPLES,
    SONG_LOAD_OUT_OF_MEMORY,
    SONG_LOAD_TOO_MANY_PATTERNS,
    SONG_LOAD_TOO_MANY_INSTRUMENTS,
    SONG_LOAD_NOT_PLAYED,  // a module of a format the player does not read; the text names it
    SONG_LOAD_TOO_LARGE,  // samples and patterns that unpack beyond the memory bound
};
// A short English description of a load error, for tools to print (for SONG_LOAD_NOT_PLAYED, what
// the last refused file was, "an MED module: not played").
const char* song_load_error_text(SongLoadError error);

// One module format. probe: whether the first bytes (size of them, maybe fewer than a header) are
// this format's; load: the whole module from the stream (at its start) into a zero-filled song,
// true on success, else false with the reason in error (what it allocated stays in the song for
// free_song).
struct SongLoader {
    const char* name;
    uint8_t format;  // the ModuleFormat of the songs it loads
    bool (*probe)(const uint8_t* bytes, int32_t size);
    bool (*load)(Song* song, MemoryStream* stream, SongLoadError* error);
};

extern const SongLoader LOADER_XM;
extern const SongLoader LOADER_S3M;
extern const SongLoader LOADER_IT;
extern const SongLoader LOADER_MOD;  // the 31-sample formats, by their signatures
extern const SongLoader LOADER_MOD15;  // the original 15-sample form, by a header that makes sense

// The first loader of the program's formats (music/format_table.h) whose probe takes the bytes;
// none when no format does.
const SongLoader* find_loader(const uint8_t* bytes, int32_t size);
// Loads the size bytes at bytes (which the caller keeps; the song copies what it needs) with the
// program's loader that takes them; none on failure, with nothing left allocated and the reason in *error
// (when error is not none).
Song* load_song(const uint8_t* bytes, int32_t size, SongLoadError* error);
// load_song over a stream at its start (which then tells how the loader read it).
Song* load_song_stream(MemoryStream* stream, SongLoadError* error);
// load_song with one loader only (SONG_LOAD_NOT_XM when its probe does not take the bytes): what a
// program that knows its module's format calls, so that it links no other format's loader.
Song* load_song_as(const SongLoader* loader, const uint8_t* bytes, int32_t size, SongLoadError* error);
