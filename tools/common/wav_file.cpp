// wav_file.cpp -- the WAV header writer shared by xm2wav and intro-capture.
#include "common/wav_file.h"

#include <bit>
#include <cstring>

// Stores numbers low byte first whatever the host's byte order, and builds the WAV header out of
// those stores.
void put_u16(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value)
{
    put_u16(at, value & 0xFFFF);
    put_u16(at + 2, value >> 16);
}

void put_samples(uint8_t* at, const int16_t* samples, size_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, samples, count * 2);
    } else {
        for (size_t i = 0; i < count; i++)
            put_u16(at + 2 * i, static_cast<uint16_t>(samples[i]));
    }
}

void wav_header(uint8_t* header, int32_t rate, uint32_t data_bytes)
{
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out the 8 bytes of its own tag and size field: 1000 data bytes give
    // 1036.
    put_u32(header + 4, data_bytes + WAV_HEADER_BYTES - 8);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_u32(header + 16, 16);
    put_u16(header + 20, 1);  // PCM
    put_u16(header + 22, 2);
    put_u32(header + 24, static_cast<uint32_t>(rate));
    // Bytes per second: a frame is two 16-bit samples, 4 bytes, so 44100 Hz gives 176400.
    put_u32(header + 28, static_cast<uint32_t>(rate) * 4);
    put_u16(header + 32, 4);
    put_u16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    put_u32(header + 40, data_bytes);
}
