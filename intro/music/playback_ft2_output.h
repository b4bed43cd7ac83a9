// playback_ft2_output.h -- what an FT2 channel hands its voice on each tick: the mode's public face
// reads it back, its channels keep it.
#pragma once

#include <cstdint>

struct MixVoice;

// What a channel handed its voice on the last tick.
struct Ft2Output {
    int32_t volume;  // 0..64, after tremolo and tremor
    int32_t env_volume;  // the volume envelope's 0..64
    int32_t fadeout_volume;  // 0..65536
    int32_t pan;  // 0..255, after the panning envelope
    int32_t period;  // the period the voice plays, after vibrato, arpeggio and auto-vibrato
    MixVoice* voice;  // the slot the channel plays on (c or its partner)
};
