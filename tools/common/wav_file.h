// wav_file.h -- the 44-byte header of a 16-bit stereo PCM WAV file, and little-endian stores.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t WAV_HEADER_BYTES = 44;

void put_u16(uint8_t* at, uint32_t value);
void put_u32(uint8_t* at, uint32_t value);
// count signed 16-bit samples as little-endian values (a plain copy on a little-endian host).
void put_samples(uint8_t* at, const int16_t* samples, size_t count);

// The header of data_bytes bytes of 16-bit stereo samples at rate frames per second.
void wav_header(uint8_t* header, int32_t rate, uint32_t data_bytes);
