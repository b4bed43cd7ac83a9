// mixer.h -- the software mixer (64 voices, linear interpolation, loops, volume ramps) and the
// clipper to 16-bit PCM. Called only from the render.
#pragma once

#include <cstdint>

#include "music/song.h"

inline constexpr int32_t VOICE_SLOTS = 256;
inline constexpr int32_t MIXED_VOICES = 64;

struct MixVoice {
    int32_t index;  // the record's own slot
    int32_t volume;  // final volume, kept to recompute the targets (not read by the mixer)
    int32_t pan;  // final pan 0..255 (not read by the mixer)
    uint32_t start_offset;  // frame the next trigger starts at (not read by the mixer)
    Sample* sample;  // null: silent, skipped
    int32_t left_volume;  // target 0..255 of the first value of each frame (fine_volume: 0..65280)
    int32_t right_volume;
    int32_t fine_volume;  // 0: targets and levels count 1/255 of full gain; 1: 1/65280 (256 times finer)
    int32_t quick_ramp;  // 0: ramps last ramp_length frames; 1: quick_ramp_length (5 ms); 2: ramp_span
    int32_t ramp_span;  // frames a ramp lasts when quick_ramp is 2 (the FT2 mode's tick), at least 1
    uint32_t position_int;  // position: integer part first
    uint32_t position_frac;
    uint32_t speed_frac;  // speed: fraction first
    uint32_t speed_int;
    int32_t direction;  // 1 forward, anything else backward (the mixer writes 2)
    int32_t ramp_goal_left;
    int32_t ramp_goal_right;
    int32_t level_left;  // applied volume, 8.8 of the target's unit
    int32_t level_right;
    float step_left;  // gain change per ramp frame (gain 1.0 = volume 255)
    float step_right;
    int32_t ramp_frames;  // frames left in the running ramp
};

extern MixVoice voices[VOICE_SLOTS];
// Output frames per second, the ramp lengths in frames and their reciprocals; set by mixer_set_up.
extern int32_t mix_rate;
extern int32_t ramp_length;
extern float inv_ramp_length;
extern int32_t quick_ramp_length;
extern float inv_quick_ramp_length;

// The mixer at rate frames per second (audio_init's): its ramp length, and every voice slot
// cleared and numbered.
void mixer_set_up(int32_t rate);

// Adds frames stereo float frames of every active voice in slots 0..63 to output.
void mix_voices(float* output, int32_t frames);
// Rounds (ties to even) and saturates 2 x frames floats into signed 16-bit values.
void clip_to_pcm16(int16_t* destination, const float* source, int32_t frames);
// Picks the inner loops: the AVX2 ones if on and the processor has AVX2, else the SSE2 ones every
// processor runs (both give the same bits). Returns whether AVX2 is now in use. The fastest are
// picked at start-up; only tests need this.
bool mixer_use_avx2(bool on);
