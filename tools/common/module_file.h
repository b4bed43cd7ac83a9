// module_file.h -- a module file read whole into memory, for load_song. Used by xm2wav and the fuzz
// targets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest file the loader's 32-bit stream positions can cover; no module can be larger.
inline constexpr uintmax_t LARGEST_MODULE_FILE = 0x7FFFFFFF;

// Reads the file whole into bytes (replacing what they held); false with a one-line message and
// bytes empty. Only a regular file no larger than LARGEST_MODULE_FILE is read, so that a device such
// as /dev/zero is refused at once instead of read for gigabytes.
bool read_module_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& message);
