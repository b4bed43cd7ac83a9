// playback_ft2.h -- FastTracker 2's playback mode: every effect, the whole volume column, envelopes
// as FT2 runs them, auto-vibrato, and the one-pass rule. Runs inside the render like the intro's
// mode, and drives the same voice layer.
#pragma once

#include <cstdint>

#include "music/playback_ft2_output.h"
#include "music/song.h"

// FT2's own level (its WAV render's: 255/2048 of a sample at full volume to one side, 9.07 dB below
// the intro's headroom) from the next rewind on; off until called.
void ft2_use_level(bool on);
// The mode's reset: the shared one, then every FT2 channel and position memory.
void ft2_rewind(Song* song);
// The song's TickFn in this mode.
void ft2_tick(Song* song);
// Whether FastTracker 2 has the cell's effect-column command (E0, E8, EF and the letters it lacks
// do nothing in it either).
bool ft2_carries_out(const Note& cell);
// Whether the row the last tick started had already been played in the same state (order, row and
// every pattern-loop counter): one pass is over there. Stays true once set until the next rewind.
bool ft2_pass_ended(const Song* song);
// FT2's volume of a voice, 0..255 (255 at full) for a volume 0..64, an envelope 0..64 in 16.16, a
// fade-out 0..65536 and a global volume 0..64: the volume in 256ths times fade-out and envelope,
// truncated, times the global volume, truncated, scaled to 255, truncated.
int32_t ft2_volume(int32_t volume, int32_t envelope, int32_t fadeout, int32_t global_volume);
// Channel c's last hand-over (c below MAX_CHANNELS).
const Ft2Output* ft2_output(int32_t channel);
