// audio_output.h -- playback through the wave output device: the ring of audio blocks the render
// fills, the audio thread that refills it, and the song clock the show is timed by.
#pragma once

#include <cstdint>

#include "music/song.h"

// The stamp of one mixed block: the song position and clock when its mix ended.
struct BlockTime {
    uint8_t order;  // low 8 bits
    uint8_t row;  // low 8 bits
    int32_t ms;
};

// Opens the device at rate, computes the sizes, sets the render up (which resets the voices).
bool audio_init(int32_t rate);
// Resets and closes the device.
void audio_close();
// Starts the song in its playback mode (false without one), mixes the whole ring, starts the
// device and the audio thread.
bool song_play(Song* song);
// Stops the audio thread and releases the mix buffer and the block stamps; the song may then be
// freed.
bool song_stop(Song* song);
// The ms stamp of the block the device is playing; 0 for none. Main thread, every frame.
int32_t song_clock(Song* song);
// Mixes the block at fill_cursor into the ring and advances the cursor.
void fill_block();
// One poll of the device: refills every block it has moved past; false, doing nothing, once a stop
// is requested. The audio thread runs it every 5 ms; a system without threads runs it itself.
bool audio_refill_poll();
// The audio thread's body: audio_refill_poll every 5 ms until a stop is requested; returns 0.
uint32_t audio_thread_main(void* argument);

// Offline rendering (no device, no thread): audio_init_offline sets the sizes and resets the voices
// as audio_init does; song_start_offline resets the song and allocates the buffers as song_play does,
// without the pre-fill. Each fill_block then mixes the next block into audio_ring(), exactly the
// bytes song_play and the audio thread hand to the device.
bool audio_init_offline(int32_t rate);
bool song_start_offline(Song* song);

// The sizes set by audio_init, and views of the playback state for tools and tests.
int32_t audio_block_frames();
int32_t audio_ring_blocks();
float audio_inv_mix_rate();
int32_t audio_fill_cursor();
// Whether the audio thread is mixing a block right now; any thread.
bool audio_mixing();
// The block whose stamp song_clock reports; any thread.
int32_t audio_played_block();
// The ring: audio_ring_blocks() blocks of audio_block_frames() 16-bit stereo frames; none before a
// playback has started.
const int16_t* audio_ring();
// The stamp of a ring block while a playback holds the stamps; none otherwise.
const BlockTime* audio_block_time(int32_t block);
