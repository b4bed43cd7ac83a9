// wav_file.h -- the 44-byte header of a 16-bit stereo PCM WAV file, and little-endian stores.
#pragma once

#include <cstdint>

constexpr uint32_t WAV_HEADER_BYTES = 44;

void put_u16(uint8_t* at, uint32_t value);
void put_u32(uint8_t* at, uint32_t value);

// The header of data_bytes bytes of 16-bit stereo samples at rate frames per second.
void wav_header(uint8_t* header, int32_t rate, uint32_t data_bytes);
