// wave_out.h -- the wave output device: 16-bit PCM played from one looping buffer whose play
// position is polled.
//
// Results are native multimedia codes: MMSYSERR_NOERROR (0) for success. The position may be
// polled from any thread; the other calls come from the thread that opened the device.
#pragma once

#include <cstdint>

struct WaveDevice;

#ifndef WAVE_MAPPER
inline constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr uint32_t CALLBACK_NULL = 0x00000000u;
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_BEGINLOOP = 0x04;
inline constexpr uint32_t WHDR_ENDLOOP = 0x08;
inline constexpr uint32_t TIME_BYTES = 0x0004;
inline constexpr uint32_t MMSYSERR_NOERROR = 0;
inline constexpr uint32_t MMSYSERR_ERROR = 1;
inline constexpr uint32_t MMSYSERR_NODRIVER = 6;
#endif

// The PCM format (the fields of the native WAVEFORMATEX).
struct WaveFormat {
    uint16_t format_tag;
    uint16_t channels;
    uint32_t samples_per_second;
    uint32_t average_bytes_per_second;
    uint16_t block_align;
    uint16_t bits_per_sample;
    uint16_t extra_size;
};

// A buffer handed to the device (the fields of the native WAVEHDR).
struct WaveHeader {
    char* data;
    uint32_t buffer_length;  // bytes
    uint32_t bytes_recorded;
    uintptr_t user;
    uint32_t flags;  // WHDR_BEGINLOOP | WHDR_ENDLOOP on one header: the device loops over it
    uint32_t loops;  // times to loop
    WaveHeader* next;
    uintptr_t reserved;
};

// A position report (the native MMTIME with TIME_BYTES).
struct MediaTime {
    uint32_t type;
    uint32_t bytes;  // bytes played since the device was opened, counting on through the loops
};

uint32_t wave_out_open(WaveDevice** device, uint32_t device_id, const WaveFormat* format, uintptr_t callback,
                       uintptr_t instance, uint32_t flags);
uint32_t wave_out_prepare_header(WaveDevice* device, WaveHeader* header, uint32_t header_size);
// Starts playing the header's buffer from its start.
uint32_t wave_out_write(WaveDevice* device, WaveHeader* header, uint32_t header_size);
uint32_t wave_out_get_position(WaveDevice* device, MediaTime* time, uint32_t time_size);
uint32_t wave_out_unprepare_header(WaveDevice* device, WaveHeader* header, uint32_t header_size);
// Stops playback and gives back every buffer; the device no longer reads them afterwards.
uint32_t wave_out_reset(WaveDevice* device);
uint32_t wave_out_close(WaveDevice* device);
