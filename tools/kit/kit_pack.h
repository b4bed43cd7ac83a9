// kit_pack.h -- a checked kit's content written as a kit file, and a kit attached to a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/kit_check.h"

// The kit file of the content (see data/kit_format.h): its content deflated by zopfli up to 256 KiB,
// beyond by zlib at its best (both a zlib stream).
std::vector<uint8_t> pack_kit(const KitContent& content);
// The same kit file deflated by zlib at its fastest, in milliseconds where zopfli takes most of a
// second: for a preview, which reads it as any other.
std::vector<uint8_t> pack_kit_quickly(const KitContent& content);
// The program's bytes with the kit attached: any kit already attached is replaced.
std::vector<uint8_t> attach_kit(const std::vector<uint8_t>& program, const std::vector<uint8_t>& kit);
// The program's bytes without an attached kit (the bytes themselves when none is attached).
std::vector<uint8_t> detach_kit(const std::vector<uint8_t>& program);
