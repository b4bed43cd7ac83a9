// file_stream.h -- a module file read once into memory, and the stream callbacks the loader reads it
// through (the memory stream's rules over the file's bytes). Used by xm2wav and the fuzz targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest file the loader's 32-bit stream positions can cover; no module can be larger.
inline constexpr uintmax_t LARGEST_MODULE_FILE = 0x7FFFFFFF;

// Reads the file once, replacing the bytes held; false with a one-line message. Only a regular
// file no larger than LARGEST_MODULE_FILE is read, so that a device such as /dev/zero is refused at
// once instead of read for gigabytes.
bool read_module_file(const std::string& path, std::string& message);
// The bytes read; empty before a read or after the release.
const std::vector<uint8_t>& module_file_bytes();
// Lets the bytes go (once the song is loaded it holds all it needs).
void release_module_file();
// Registers the five stream callbacks over the bytes held: load_song of any name reads them.
void use_module_file_stream();
