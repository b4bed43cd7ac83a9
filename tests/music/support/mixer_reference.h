// mixer_reference.h -- a plain frame-by-frame mixer kept for the tests and the fuzz targets: the
// library's mixer must match it bit for bit, buffers and voice records alike.
#pragma once

#include <cstdint>

#include "music/mixer.h"

// The interpolated value at a 32.32 position (integer part -1: frame 0 stands in).
float reference_sample(const int16_t* data, uint64_t position);
// A ramp's length in frames: the intro's, the FT2 mode's 5 ms, or the voice's own span (a tick).
int32_t reference_ramp_length(const MixVoice* v);
// Mixes one voice (its sample set) over frames frames, as mix_voice must.
void reference_mix_voice(MixVoice* v, float* out, int32_t frames);
// Every active voice of the table's first MIXED_VOICES slots, as mix_voices must.
void reference_mix_voices(MixVoice* table, float* output, int32_t frames);
