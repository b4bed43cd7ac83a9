// voice.h -- the voice layer every playback mode drives: starting a sample on a channel's voice
// (moving a sounding note to the partner slot to ramp out), the volume targets' unit, the step
// through the sample, and a restart from the sample's start.
#pragma once

#include <cstdint>

#include "music/mixer.h"

// The voice slot channel c starts on when a song starts: slot c (its partner is c + 32).
MixVoice* channel_start_voice(int32_t channel);
// Starts sample on the voice from the voice's pending start_offset (frame 0 when that lies at or
// past the sample's end), levels at 0 so that the ramp fades it in. A voice still holding a sample
// keeps its note, which moves to the partner slot (slot +- 32) with its targets set to 0 so that
// it ramps out. Returns the voice the channel plays on now.
MixVoice* voice_trigger(MixVoice* voice, Sample* sample);
// Targets in 1/65280 of full gain with 5 ms ramps (fine), or 0..255 with ramp_length ramps; the
// levels held and the running ramp's goals are converted to the new unit.
void voice_use_fine_volume(MixVoice* voice, bool fine);
// The step through the sample for a playing frequency in whole hertz (the 32.32 step's fraction
// from the integer remainder).
void voice_set_step(MixVoice* voice, int64_t frequency);
// The step for a frequency in Hz as FastTracker 2 steps: frequency / mix_rate truncated to 16
// fractional bits (the 32.32 step's low 16 bits stay clear).
void voice_set_ft2_step(MixVoice* voice, double frequency);
// The step for a frequency in Hz to the full precision of the 32.32 step (the it mode's).
void voice_set_frequency(MixVoice* voice, double frequency);
// The voice plays on forward from frame 0, also when it was on the way back through a ping-pong
// loop (backward from frame 0 it would never meet a boundary); no start offset is pending.
void voice_restart(MixVoice* voice);
