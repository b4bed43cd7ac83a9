// playback_intro_channel.cpp -- the intro mode's per-channel state: vibrato, envelopes, the volume
// column, channel reset and the hand-over of each tick's changes to the channel's voice.
#include "music/playback_intro.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "music/voice.h"
#include "music/xm_commands.h"

SongChannel channel_table[MAX_CHANNELS];

static constexpr double VIBRATO_PHASE_STEP = 0.049087375;
static constexpr float VOLUME_SCALE = 255.0f / 34359738368.0f;  // 255 / 2^35
static constexpr float INV_768 = 1.0f / 768.0f;
static constexpr int32_t LOWEST_FREQUENCY = 100;
static constexpr int32_t ENVELOPE_TOP = 64;
static constexpr int64_t PAN_SLIDE_LIMIT = INT32_MAX - 1024;

// A point's value; values beyond the envelope's 0..64 range count as 64.
static int32_t point_value(const EnvelopePoint& point)
{
    return point.y > ENVELOPE_TOP ? ENVELOPE_TOP : point.y;
}

EnvelopeState volume_envelope_state(SongChannel* ch)
{
    return {&ch->env_tick, &ch->env_point, &ch->env_value, &ch->env_delta, &ch->env_volume, &ch->env_done};
}

void vibrato_offset(SongChannel* ch)
{
    const int32_t w =
        static_cast<int32_t>(std::fabs(std::sin(2 * ch->vibrato_pos * VIBRATO_PHASE_STEP) * 256.0));
    const int32_t d = ((ch->vibrato_depth * w) >> 5) & ~3;
    ch->period_offset = ch->vibrato_pos >= 0 ? -d : d;
    ch->update_flags |= UPDATE_FREQUENCY;
}

void step_envelope(SongChannel* ch, const EnvelopePoint* points, int32_t count, uint8_t type, uint8_t sustain,
                   uint8_t loop_start, uint8_t loop_end, EnvelopeState state, uint8_t flag)
{
    if (*state.point < count) {
        if (*state.tick == points[*state.point].x) {
            if ((type & ENV_LOOP) && *state.point == loop_end) {
                *state.point = loop_start;
                *state.tick = points[loop_start].x;
            }
            const int32_t p = *state.point;
            const int32_t x0 = points[p].x;
            const int32_t y0 = point_value(points[p]);
            if (p == count - 1) {
                *state.volume = y0;
                *state.done = 1;
                ch->update_flags |= flag;
                return;
            }
            if ((type & ENV_SUSTAIN) && p == sustain && ch->key_off == 0) {
                *state.volume = y0;
                ch->update_flags |= flag;
                return;
            }
            const int32_t x1 = points[p + 1].x;
            const int32_t y1 = point_value(points[p + 1]);
            *state.delta = x1 != x0 ? (y1 * 65536 - y0 * 65536) / (x1 - x0) : 0;
            *state.value = y0 * 65536;
            *state.point = p + 1;
        } else {
            // Wraps like the 32-bit sum it is when points out of tick order keep it running.
            *state.value = static_cast<int32_t>(static_cast<uint32_t>(*state.value) + static_cast<uint32_t>(*state.delta));
        }
    }
    *state.volume = *state.value >> 16;
    *state.tick += 1;
    ch->update_flags |= flag;
}

void volume_slide_down(SongChannel* ch, int32_t amount)
{
    ch->volume = ch->volume - amount < 0 ? 0 : ch->volume - amount;
    ch->update_flags |= UPDATE_VOLUME;
}

void volume_slide_up(SongChannel* ch, int32_t amount)
{
    ch->volume = ch->volume + amount > 64 ? 64 : ch->volume + amount;
    ch->update_flags |= UPDATE_VOLUME;
}

// The slides may carry the pan outside 0..255 (update_voice clamps what it applies); it saturates
// well inside the 32-bit range, so that no run of slides can overflow it.
void pan_slide(SongChannel* ch, int32_t delta)
{
    ch->pan = static_cast<int32_t>(std::clamp(int64_t{ch->pan} + delta, -PAN_SLIDE_LIMIT, PAN_SLIDE_LIMIT));
    ch->update_flags |= UPDATE_PAN;
}

void apply_volume_column(SongChannel* ch, uint8_t v)
{
    const int32_t y = v & 15;
    if (v >= XM_VOLUME_SET_FIRST && v <= XM_VOLUME_SET_LAST) {
        ch->volume = v - 16;
        ch->update_flags |= UPDATE_VOLUME;
        return;
    }
    if ((v >> 4) < XM_VOL_SLIDE_DOWN) {
        return;
    }
    switch (v >> 4) {
    case XM_VOL_SLIDE_DOWN:
    case XM_VOL_FINE_DOWN:
        volume_slide_down(ch, y);
        break;
    case XM_VOL_SLIDE_UP:
    case XM_VOL_FINE_UP:
        volume_slide_up(ch, y);
        break;
    case XM_VOL_VIBRATO_SPEED:
        ch->vibrato_speed = static_cast<uint8_t>(y);
        break;
    case XM_VOL_VIBRATO:
        ch->vibrato_depth = static_cast<uint8_t>(y);
        break;
    case XM_VOL_PANNING:
        ch->pan = y * 16;
        ch->update_flags |= UPDATE_PAN;
        break;
    case XM_VOL_PAN_LEFT:
        pan_slide(ch, -y);
        break;
    case XM_VOL_PAN_RIGHT:
        pan_slide(ch, y);
        break;
    default:  // XM_VOL_TONE_PORTA
        if (y != 0) {
            ch->porta_speed = static_cast<uint8_t>(y * 16);
        }
        ch->update_flags &= static_cast<uint8_t>(~UPDATE_TRIGGER);
        break;
    }
}

void reset_channel(SongChannel* ch, const Sample* sample)
{
    ch->volume = sample->volume;
    ch->pan = sample->pan;
    ch->env_volume = 64;
    ch->env_tick = 0;
    ch->env_point = 0;
    ch->env_delta = 0;
    ch->env_done = 0;
    ch->pan_env_volume = 32;
    ch->key_off = 0;
    ch->fadeout_volume = 65536;
    ch->vibrato_pos = 0;
    ch->update_flags |= UPDATE_VOLUME | UPDATE_PAN;
}

// The frequency in Hz that the channel's period (with its offset) plays the sample at.
static int64_t channel_frequency(const SongChannel* ch, const Song* song)
{
    if (song->flags & SONG_LINEAR_FREQUENCY) {
        const float exponent =
            (4608.0f - static_cast<float>(ch->period) + static_cast<float>(ch->period_offset)) * INV_768;
        return static_cast<int64_t>(8363.0 * std::pow(2.0, static_cast<double>(exponent)));
    }
    return 14317056 / (ch->period + ch->period_offset);
}

void update_voice(SongChannel* ch, Sample* sample, const Song* song)
{
    MixVoice* v = ch->voice;
    if (v == nullptr) {
        return;
    }
    if (ch->period + ch->period_offset == 0) {
        ch->update_flags &= static_cast<uint8_t>(~UPDATE_FREQUENCY);
    }
    if (ch->update_flags & UPDATE_TRIGGER) {
        v = voice_trigger(v, sample);
        ch->voice = v;
    }
    if (ch->update_flags & (UPDATE_VOLUME | UPDATE_PAN)) {
        voice_use_fine_volume(v, false);
    }
    if (ch->update_flags & UPDATE_VOLUME) {
        const float product = static_cast<float>(ch->volume) * static_cast<float>(ch->env_volume) *
                              static_cast<float>(ch->fadeout_volume) * static_cast<float>(song->global_volume) *
                              VOLUME_SCALE;
        const int32_t vol = static_cast<int32_t>(product);
        v->volume = vol;
        v->left_volume = v->pan * vol / 255;
        v->right_volume = (255 - v->pan) * vol / 255;
    }
    if (ch->update_flags & UPDATE_PAN) {
        int32_t p = ch->pan + ((128 - std::abs(ch->pan - 128)) / 32) * (ch->pan_env_volume - 32);
        p = p < 0 ? 0 : (p > 255 ? 255 : p);
        v->pan = p;
        v->left_volume = v->volume * p / 255;
        v->right_volume = (255 - p) * v->volume / 255;
    }
    if (ch->update_flags & UPDATE_FREQUENCY) {
        int64_t f = channel_frequency(ch, song);
        if (f < LOWEST_FREQUENCY) {
            f = LOWEST_FREQUENCY;
        }
        voice_set_step(v, f);
    }
    if (ch->update_flags & UPDATE_STOP) {
        voice_restart(v);
    }
}
