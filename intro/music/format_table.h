// format_table.h -- the module formats a program plays: its loaders, in the order they are probed,
// and its playback modes, as one table. Every program plays with one table of its own
// (PROGRAM_FORMATS); one that holds fewer loaders and modes links none of the others' code (the web
// page, which plays the show's XM, downloads no MOD, S3M or IT player).
#pragma once

#include <cstdint>

#include "music/load.h"
#include "music/playback.h"

struct FormatTable {
    const char* formats;  // what it reads, in words: "XM", "XM, MOD, S3M or IT"
    const SongLoader* const* loaders;  // in the order they are probed
    int32_t loader_count;
    const Playback* const* modes;
    int32_t mode_count;
};

// Every loader and mode: XM, S3M, IT and MOD (the signature-less 15-sample MOD probed last); the
// ft2, pt2, st3, it and intro modes.
extern const FormatTable FORMATS_ALL;
// XM alone, in the ft2 and intro modes.
extern const FormatTable FORMATS_XM;
// The program's own table: FORMATS_ALL (program_formats.cpp, in the player library) unless the
// program is linked with a definition of its own ahead of the library (program_formats_xm.cpp: the
// web page's).
extern const FormatTable* const PROGRAM_FORMATS;

// The table's first loader whose probe takes the bytes (size of them, maybe fewer than a header);
// none when none does.
const SongLoader* table_loader(const FormatTable* table, const uint8_t* bytes, int32_t size);
// The table's mode of that name; none when it has none of that name.
const Playback* table_playback(const FormatTable* table, const char* name);
// Whether a program with the table plays the module (its first bytes, size of them) in the mode
// named: one of its loaders takes the module, and the mode is one of its own that plays the format.
bool table_plays(const FormatTable* table, const uint8_t* bytes, int32_t size, const char* mode);
