// render.h -- the song rendered to sound: ticks of its playback mode as they fall due, the voices
// mixed between them, the song clock moved on, the result clipped to 16-bit stereo. No device, no
// ring, no thread: the audio output runs it block by block, and tools and tests call it directly.
#pragma once

#include <cstdint>

#include "music/song.h"

// The mixer at rate frames per second: its ramps, every voice slot cleared, and the clock's
// reciprocal of the rate.
void render_set_up(int32_t rate);
// The frames the audio output mixes at a time: 20 ms at rate, rounded up to a multiple of 4 (884 at
// 44100 Hz). Rendering in blocks of this length gives exactly the device's bytes: where a call ends
// is where the mixer's runs and ramps are cut.
int32_t render_block_frames(int32_t rate);
// 1 / rate as a 32-bit float: the song clock counts slice x this x 1000 whole milliseconds.
float render_inv_rate();
// Starts the song in its playback mode (song_use_playback): the mode's rewind, the voices linked;
// false when no mode was chosen.
bool render_start(Song* song);
// Adds frames stereo float frames of the song to out (2 x frames floats): a tick whenever the
// frames of the last one are used up (lazily, at the start of a slice), the voices mixed slice by
// slice, the song's time_ms moved on by each slice's whole milliseconds.
void render_mix(Song* song, float* out, int32_t frames);
// render_mix into mix (zeroed first, 2 x frames floats on a 16-byte boundary), clipped into out.
void render(Song* song, int16_t* out, float* mix, int32_t frames);
