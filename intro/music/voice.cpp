// voice.cpp -- the voice layer: triggers with the partner slot, volume units, steps, restarts.
#include "music/voice.h"

#include <cmath>
#include <cstring>

MixVoice* channel_start_voice(int32_t channel)
{
    return &voices[channel];
}

// Moves a sounding voice to the partner slot, leaving the old record to ramp its note out.
static MixVoice* move_to_partner(MixVoice* v)
{
    const int32_t q = v->index < 32 ? v->index + 32 : v->index - 32;
    MixVoice* partner = &voices[q];
    std::memcpy(partner, v, sizeof(MixVoice));
    partner->index = q;
    v->volume = 0;
    v->left_volume = 0;
    v->right_volume = 0;
    return partner;
}

MixVoice* voice_trigger(MixVoice* v, Sample* sample)
{
    if (v->sample != nullptr) {
        v = move_to_partner(v);
    }
    v->sample = sample;
    if (v->start_offset >= sample->loop_start + sample->loop_length) {
        v->start_offset = 0;
    }
    v->position_int = v->start_offset;
    v->position_frac = 0;
    v->direction = 1;
    v->start_offset = 0;
    v->level_left = 0;
    v->level_right = 0;
    v->ramp_frames = 0;
    return v;
}

void voice_use_fine_volume(MixVoice* voice, bool on)
{
    const int32_t fine = on ? 1 : 0;
    voice->quick_ramp = fine;
    if (voice->fine_volume == fine) {
        return;
    }
    // The ramp's steps are gains and stay.
    if (fine != 0) {
        voice->level_left *= 256;
        voice->level_right *= 256;
        voice->ramp_goal_left *= 256;
        voice->ramp_goal_right *= 256;
    } else {
        voice->level_left /= 256;
        voice->level_right /= 256;
        voice->ramp_goal_left /= 256;
        voice->ramp_goal_right /= 256;
    }
    voice->fine_volume = fine;
}

void voice_set_step(MixVoice* voice, int64_t f)
{
    // The remainder from the quotient (one 64-bit division routine on 32-bit x86, not a second).
    const int64_t whole = f / mix_rate;
    voice->speed_int = static_cast<uint32_t>(whole);
    voice->speed_frac = static_cast<uint32_t>(((f - whole * mix_rate) << 32) / mix_rate);
}

void voice_set_ft2_step(MixVoice* voice, double frequency)
{
    const double step = std::floor((frequency < 1.0 ? 1.0 : frequency) * 65536.0 / static_cast<double>(mix_rate));
    const uint64_t fixed = static_cast<uint64_t>(step);
    voice->speed_int = static_cast<uint32_t>(fixed >> 16);
    voice->speed_frac = static_cast<uint32_t>(fixed & 0xFFFF) << 16;
}

void voice_set_frequency(MixVoice* voice, double frequency)
{
    const double step = (frequency < 1.0 ? 1.0 : frequency) / static_cast<double>(mix_rate);
    const double whole = std::floor(step);
    voice->speed_int = static_cast<uint32_t>(whole);
    voice->speed_frac = static_cast<uint32_t>((step - whole) * 4294967296.0);
}

void voice_restart(MixVoice* v)
{
    v->position_frac = 0;
    v->position_int = 0;
    v->start_offset = 0;
    v->direction = 1;
}
