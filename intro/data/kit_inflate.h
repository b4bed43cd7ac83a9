// kit_inflate.h -- inflating a zlib stream into a buffer of fixed size.
#pragma once

#include <cstdint>

// Inflates the zlib stream of in_size bytes into out; true when it gives exactly out_size bytes. A
// stream that would give more stops once out is full and is refused: nothing past out is written.
bool kit_inflate(const uint8_t* in, uint32_t in_size, uint8_t* out, uint32_t out_size);
