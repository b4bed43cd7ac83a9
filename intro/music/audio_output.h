// audio_output.h -- playback through the wave output device: the ring of audio blocks, the audio
// thread that refills it, and the song clock the show is timed by.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/song.h"

// The stamp of one mixed block: the song position and clock when its mix ended.
struct BlockTime {
    uint8_t order;  // low 8 bits
    uint8_t row;  // low 8 bits
    int32_t ms;
};

// 1 while the audio thread mixes a block; free_song spins on it before stopping playback.
extern std::atomic<uint8_t> fill_busy;

// Checks the stream callbacks, opens the device at rate, computes the sizes, resets the voices.
bool audio_init(int32_t rate);
// Resets and closes the device.
void audio_close();
// Resets the song's playback state, mixes the whole ring, starts the device and the audio thread.
bool song_play(Song* song);
// Stops the audio thread and releases the mix buffer and the block stamps.
bool song_stop(Song* song);
// The ms stamp of the block the device is playing; 0 for none. Main thread, every frame.
int32_t song_clock(Song* song);
// Mixes the block at fill_cursor into the ring and advances the cursor.
void fill_block();
