// module_formats.h -- the module formats beside XM that the player reads (a table of probe and
// loader, each loading from the file's bytes into the song model), and the names of the module
// formats it recognises but does not play.
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/song.h"

struct ModuleLoader {
    const char* name;  // "MOD", "S3M"
    uint8_t format;  // ModuleFormat
    // Whether the bytes are a module of this format (by its signature; the 15-sample MOD by the
    // plausibility of its header).
    bool (*probe)(const uint8_t* bytes, size_t size);
    // Loads the whole module into a zero-filled song; false with error set on failure (what was
    // allocated stays in the song for free_song).
    bool (*load)(Song* song, const uint8_t* bytes, size_t size, SongLoadError* error);
};

// The loaders in the order they are tried (the signature-less 15-sample MOD last).
extern const ModuleLoader MODULE_LOADERS[];
extern const int32_t MODULE_LOADER_COUNT;
// The loader of a format; none for XM or a format without one.
const ModuleLoader* module_loader(uint8_t format);

bool probe_mod(const uint8_t* bytes, size_t size);
bool probe_mod15(const uint8_t* bytes, size_t size);
bool load_mod(Song* song, const uint8_t* bytes, size_t size, SongLoadError* error);
bool probe_s3m(const uint8_t* bytes, size_t size);
bool load_s3m(Song* song, const uint8_t* bytes, size_t size, SongLoadError* error);

// "an MED module", "a 669 module", ... for a module of a format the player recognises but does not
// play; none for anything else.
const char* unplayed_module_kind(const uint8_t* bytes, size_t size);
// "XM", "MOD", "S3M" or "IT".
const char* format_name(uint8_t format);

// Helpers the format loaders share.
uint16_t read_le16(const uint8_t* bytes);
uint32_t read_le32(const uint8_t* bytes);
// A new sample of frames frames, zero padded for the mixer (frames x 2 + 16 bytes), with its loop;
// data none when frames is 0. None when out of memory.
Sample* new_sample(uint32_t frames);
// The guard frame after the loop end (a copy of the loop start, or of the loop end for ping-pong).
void write_guard_frame(Sample* sample);
// patterns_used and num_pattern_slots from the first song_length orders (orders of 254 and 255 are
// markers, not patterns), and the pattern array of that many slots; false when out of memory.
bool allocate_patterns(Song* song, int32_t stored_patterns);
