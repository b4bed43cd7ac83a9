// wave_device.h -- the wave output rules every backend shares: the one device's buffer states, its
// played position, the reset and the close, for the systems whose sound device the backend feeds
// itself (SDL, the page, the headless card), and the silent device any backend plays on where the
// system has no sound device at all: its position runs on the platform's clock at the format's
// rate, so the song clock and the ring work as with sound. A backend supplies a few hooks and maps
// the wave output calls onto these. Internal to the platform layer.
#pragma once

#include <cstdint>

#include "platform/std/wave_emulation.h"

struct WaveHooks {
    // Opens the system's device for a 16-bit PCM format: MMSYSERR_NOERROR, MMSYSERR_NODRIVER where
    // the system has no sound device (the silent device plays instead), another code for any other
    // failure. Null where the backend has no device of its own.
    uint32_t (*open)(const WaveFormat* format);
    // Held around every change of the playing state where the system reads the buffer on a thread of
    // its own (wave_device_take runs inside it); null where nothing else reads it.
    void (*lock)();
    void (*unlock)();
    // The buffer is to start playing, where the system fetches it itself: MMSYSERR_NOERROR, or the
    // code of a buffer the system cannot play (nothing plays then). Null otherwise.
    uint32_t (*play)(const WaveHeader* header);
    // Frames the system has played since play, where it counts them itself; null where the position
    // is what wave_device_take has handed out.
    uint64_t (*played)();
    // Playback stops; the device closes. Null where there is nothing to do.
    void (*stop)();
    void (*close)();
    // After each position report (the headless card counts them); null for none.
    void (*polled)();
    // Says, where the user sees it, that the show runs without sound (once: the program opens the
    // device once).
    void (*say_silent)();
};

// The line on stderr that says so.
void wave_say_silent_on_stderr();

// The silent device's rule: the frames a clock at rate frames a second has moved through in elapsed
// microseconds (signed 64-bit arithmetic, which every build carries already).
inline uint64_t wave_clock_frames(uint64_t elapsed, uint32_t rate)
{
    return static_cast<uint64_t>(static_cast<int64_t>(elapsed) * rate / 1000000);
}

// The backend's hooks for the wave output calls of std/wave_out_std.cpp.
extern const WaveHooks platform_wave_hooks;

uint32_t wave_device_open(const WaveHooks* hooks, WaveDevice** handle, const WaveFormat* format);
uint32_t wave_device_prepare(WaveDevice* handle, WaveHeader* header);
uint32_t wave_device_write(WaveDevice* handle, WaveHeader* header);
uint32_t wave_device_position(WaveDevice* handle, MediaTime* time);
uint32_t wave_device_unprepare(WaveDevice* handle, WaveHeader* header);
uint32_t wave_device_reset(WaveDevice* handle);
uint32_t wave_device_close(WaveDevice* handle);

// Plays bytes of the buffer for the system (with the hooks' lock held): copies them to out when it is
// given and moves the position on; returns the bytes played, fewer only once nothing plays.
uint64_t wave_device_take(char* out, uint64_t bytes);

// The open device's state, for the backends' own queries.
bool wave_device_is_open();
bool wave_device_is_silent();
WaveFormat wave_device_format();
const WaveHeader* wave_device_playing();
uint64_t wave_device_bytes_played();
