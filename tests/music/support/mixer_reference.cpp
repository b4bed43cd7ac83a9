// mixer_reference.cpp -- the plain reference mixer: one frame at a time, loops wrapped and
// reflected one loop length at a time.
#include "support/mixer_reference.h"

#include <cmath>

namespace {

constexpr float INV_255 = 1.0f / 255.0f;
constexpr float INV_256 = 1.0f / 256.0f;
constexpr float TWO_POW_MINUS_31 = 1.0f / 2147483648.0f;
constexpr uint64_t LOW_BIT_CLEAR = ~uint64_t{1};

// The gain of one unit of the voice's targets: 1/255, or 256 times finer.
float unit_of(const MixVoice* v)
{
    return v->fine_volume != 0 ? INV_255 * INV_256 : INV_255;
}

}  // namespace

float reference_sample(const int16_t* data, uint64_t position)
{
    const uint32_t i = static_cast<uint32_t>(position >> 32);
    const float t = static_cast<float>(static_cast<uint32_t>(position) >> 1) * TWO_POW_MINUS_31;
    const int32_t a = static_cast<int32_t>(i) < 0 ? data[0] : data[i];
    const int32_t b = static_cast<int32_t>(i) < 0 ? data[0] : data[i + 1];
    return static_cast<float>(a) + t * static_cast<float>(b - a);
}
int32_t reference_ramp_length(const MixVoice* v)
{
    if (v->quick_ramp == 1) {
        return quick_ramp_length;
    }
    if (v->quick_ramp == 2) {
        return v->ramp_span < 1 ? 1 : v->ramp_span;
    }
    return ramp_length;
}


// One voice, run by run, every frame on its own.
void reference_mix_voice(MixVoice* v, float* out, int32_t frames)
{
    const Sample* sample = v->sample;
    const uint32_t loop_start = sample->loop_start;
    const uint32_t loop_length = sample->loop_length;
    const uint32_t loop_end = loop_start + loop_length;
    const uint64_t speed = (uint64_t{v->speed_int} << 32) | v->speed_frac;
    uint64_t position = (uint64_t{v->position_int} << 32) | v->position_frac;
    int32_t remaining = frames;
    if (sample->loop_mode != LOOP_PINGPONG) {
        v->direction = 1;
    }
    while (remaining > 0) {
        int32_t n = remaining;
        bool at_boundary = false;
        const uint64_t distance = v->direction == 1 ? (uint64_t{loop_end} << 32) - position
                                                    : position - (uint64_t{loop_start} << 32);
        if ((distance >> 32) < (uint64_t{1} << 31)) {
            const uint64_t d = distance >> 8;
            const uint64_t s = speed >> 8;
            if (d == 0 || s != 0) {
                const uint64_t steps = d == 0 ? 0 : (d + s - 1) / s;
                if (steps <= static_cast<uint64_t>(n)) {
                    n = static_cast<int32_t>(steps);
                    at_boundary = true;
                }
            }
        }
        // The run also ends before the first frame whose position (lowest bit cleared) reaches
        // the boundary, found frame by frame, the position after its last frame included.
        const uint64_t frame_step = v->direction == 1 ? speed : uint64_t{0} - speed;
        uint64_t probe = position;
        for (int32_t k = 0; k <= n; ++k) {
            const int64_t p = static_cast<int64_t>(probe & LOW_BIT_CLEAR);
            if (v->direction == 1 ? p >= (int64_t{loop_end} << 32) : p <= (int64_t{loop_start} << 32)) {
                n = k;
                at_boundary = true;
                break;
            }
            probe = (probe & LOW_BIT_CLEAR) + frame_step;
        }
        if (!(v->ramp_frames != 0 && v->left_volume == v->ramp_goal_left && v->right_volume == v->ramp_goal_right)) {
            v->ramp_goal_left = v->left_volume;
            v->ramp_goal_right = v->right_volume;
            const int32_t dl = v->left_volume - v->level_left / 256;
            const int32_t dr = v->right_volume - v->level_right / 256;
            const int32_t length = reference_ramp_length(v);
            const float inverse = 1.0f / static_cast<float>(length);
            v->step_left = dl != 0 ? static_cast<float>(dl) * unit_of(v) * inverse : 0.0f;
            v->step_right = dr != 0 ? static_cast<float>(dr) * unit_of(v) * inverse : 0.0f;
            v->ramp_frames = (dl != 0 || dr != 0) ? length : 0;
        }
        const bool ramping = v->ramp_frames > 0;
        bool cut_by_ramp = false;
        if (ramping && v->ramp_frames < n) {
            n = v->ramp_frames;
            cut_by_ramp = true;
        }
        const float gl = static_cast<float>(v->left_volume) * unit_of(v);
        const float gr = static_cast<float>(v->right_volume) * unit_of(v);
        float cl = static_cast<float>(v->level_left) * INV_256 * unit_of(v);
        float cr = static_cast<float>(v->level_right) * INV_256 * unit_of(v);
        const uint64_t step = v->direction == 1 ? speed : uint64_t{0} - speed;
        for (int32_t k = 0; k < n; ++k) {
            const float value = reference_sample(sample->data, position);
            const bool level_gain = ramping || (k == n - 1 && n % 2 == 1);
            out[2 * k] += value * (level_gain ? cl : gl);
            out[2 * k + 1] += value * (level_gain ? cr : gr);
            if (ramping) {
                cl += v->step_left;
                cr += v->step_right;
            }
            position = (position & LOW_BIT_CLEAR) + step;
        }
        if (ramping) {
            const float units = v->fine_volume != 0 ? 65280.0f : 255.0f;
            v->level_left = static_cast<int32_t>(std::nearbyint(cl * units * 256.0f));
            v->level_right = static_cast<int32_t>(std::nearbyint(cr * units * 256.0f));
            v->ramp_frames -= n;
            if (v->ramp_frames == 0) {
                v->step_left = 0.0f;
                v->step_right = 0.0f;
                v->level_left = v->left_volume * 256;
                v->level_right = v->right_volume * 256;
                if (cut_by_ramp) {
                    out += 2 * n;
                    remaining -= n;
                    continue;
                }
            }
        }
        if (!at_boundary) {
            break;
        }
        if (sample->loop_mode & LOOP_FORWARD) {
            int64_t whole = static_cast<int64_t>(position >> 32);
            do {
                whole -= loop_length;
            } while (whole >= static_cast<int64_t>(loop_end));
            position = (static_cast<uint64_t>(whole) << 32) | (position & 0xFFFFFFFFu);
        } else if (sample->loop_mode & LOOP_PINGPONG) {
            int64_t p = static_cast<int64_t>(position);
            const int64_t start = int64_t{loop_start} << 32;
            const int64_t end = int64_t{loop_end} << 32;
            bool again = true;
            while (again) {
                if (v->direction == 1) {
                    p = 2 * end - p - 1;
                    v->direction = 2;
                    again = p < start;
                } else {
                    p = 2 * start - p - 1;
                    v->direction = 1;
                    again = p >= end;
                }
            }
            position = static_cast<uint64_t>(p < end ? p : end - 1);  // never turned back past the end
        } else {
            v->sample = nullptr;
            position = 0;
            break;
        }
        out += 2 * n;
        remaining -= n;
    }
    v->position_int = static_cast<uint32_t>(position >> 32);
    v->position_frac = static_cast<uint32_t>(position);
}

void reference_mix_voices(MixVoice* table, float* output, int32_t frames)
{
    for (int32_t s = 0; s < MIXED_VOICES; ++s) {
        if (frames >= 1 && table[s].sample != nullptr) {
            reference_mix_voice(&table[s], output, frames);
        }
    }
}
