// load_formats.h -- what the MOD and S3M loaders share: their bodies over the module's bytes and the
// helpers they build samples and patterns with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "music/load.h"
#include "music/song.h"

// The loaders' bodies, from the module's bytes (probe: as many of its first bytes as there are).
bool probe_mod(const uint8_t* bytes, size_t size);
bool probe_mod15(const uint8_t* bytes, size_t size);
bool load_mod(Song* song, const uint8_t* bytes, size_t size, SongLoadError* error);
bool probe_s3m(const uint8_t* bytes, size_t size);
bool load_s3m(Song* song, const uint8_t* bytes, size_t size, SongLoadError* error);

// Helpers the format loaders share.
// Copies text into a buffer of size bytes, cut to fit, always terminated.
void copy_text(char* destination, size_t size, const char* text);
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
