// wave_emulation.h -- what the backends that play the looping wave buffer themselves share: the
// device's result codes beyond wave_out.h and the read of the playing buffer. Internal to the
// platform layer.
#pragma once

#include <cstdint>

#include "platform/wave_out.h"

#ifndef MMSYSERR_ALLOCATED
inline constexpr uint32_t MMSYSERR_ALLOCATED = 4;
inline constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
inline constexpr uint32_t MMSYSERR_INVALPARAM = 11;
inline constexpr uint32_t WAVERR_STILLPLAYING = 33;
inline constexpr uint32_t WAVERR_UNPREPARED = 34;
#endif

// Plays up to bytes bytes of *playing from byte *offset on, copying them to out when it is given. The
// buffer's whole frames of frame_bytes are played: at their end a buffer marked WHDR_BEGINLOOP |
// WHDR_ENDLOOP starts over, any other is marked WHDR_DONE and *playing becomes none. Returns the
// bytes played, fewer than asked only once nothing plays.
uint64_t wave_buffer_read(WaveHeader** playing, uint32_t* offset, uint32_t frame_bytes, char* out, uint64_t bytes);
