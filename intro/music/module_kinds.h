// module_kinds.h -- the names of the module formats: those the player reads, and those it recognises
// by their signatures but does not play (for a refusal that says what the file is).
#pragma once

#include <cstddef>
#include <cstdint>

// "an MED module", "a 669 module", ... for a module of a format the player recognises but does not
// play; none for anything else.
const char* unplayed_module_kind(const uint8_t* bytes, size_t size);
// "XM", "MOD", "S3M" or "IT" for a song's ModuleFormat.
const char* format_name(uint8_t format);
// The song's own name as the module's header keeps it (a song of that ModuleFormat, of size bytes):
// printable ASCII ('?' for any other byte), trailing spaces cut, NUL-terminated within title_size.
void module_title(const uint8_t* bytes, size_t size, uint8_t format, char* title, size_t title_size);
