// content_files.h -- reading the committed content files and loading module bytes with the real loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "music/load.h"

// A file of the source tree, by its path from the top of the tree.
std::string source_path(const char* relative);
// The bytes of a file; empty when it cannot be read.
std::vector<uint8_t> read_bytes(const std::string& path);
// The bytes loaded with the real loader; none on failure, with the reason in module_load_error.
Song* load_module_bytes(const std::vector<uint8_t>& bytes);
SongLoadError module_load_error();
