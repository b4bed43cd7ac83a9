// show_kit.h -- the kit the show runs with: the one built into the program, or one attached to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/kit_format.h"

// The built-in kit file (the build's kit packed) and its length.
const uint8_t* built_in_kit();
int32_t built_in_kit_size();

// Reads the kit attached to the file at path: a program file with a kit appended, or a kit file
// itself; the show then runs with it. 1 when it was read, 0 when the file has none (the built-in kit
// stays), -1 with a one-line message when the file cannot be read or its kit is refused.
int32_t load_attached_kit(const char* path, char* message, size_t message_size);
// Reads a kit file held in memory (one the page handed over), named name in messages; 1 when read,
// -1 with a one-line message when refused.
int32_t load_kit_bytes(const uint8_t* bytes, size_t size, const char* name, char* message, size_t message_size);
// The kit the show runs with: the attached one once read, else the built-in one (read at the first
// call). A built-in kit that cannot be read leaves an empty record (no lines, no module).
const Kit& show_kit();
// Back to the built-in kit (for tests and tools that load several kits in turn).
void forget_attached_kit();
