// mixer_reference_test.cpp -- the library mixer against a plain frame-by-frame reference kept here:
// output buffers and voice records must match bit for bit over many random voice states.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/engine_fixture.h"

namespace {

constexpr float INV_255 = 1.0f / 255.0f;
constexpr float INV_256 = 1.0f / 256.0f;
constexpr float TWO_POW_MINUS_31 = 1.0f / 2147483648.0f;
constexpr uint64_t LOW_BIT_CLEAR = ~uint64_t{1};

float reference_sample(const int16_t* data, uint64_t position)
{
    const uint32_t i = static_cast<uint32_t>(position >> 32);
    const float t = static_cast<float>(static_cast<uint32_t>(position) >> 1) * TWO_POW_MINUS_31;
    const int32_t a = static_cast<int32_t>(i) < 0 ? data[0] : data[i];
    const int32_t b = static_cast<int32_t>(i) < 0 ? data[0] : data[i + 1];
    return static_cast<float>(a) + t * static_cast<float>(b - a);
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
        if (!(v->ramp_frames != 0 && v->left_volume == v->ramp_goal_left && v->right_volume == v->ramp_goal_right)) {
            v->ramp_goal_left = v->left_volume;
            v->ramp_goal_right = v->right_volume;
            const int32_t dl = v->left_volume - v->level_left / 256;
            const int32_t dr = v->right_volume - v->level_right / 256;
            v->step_left = dl != 0 ? static_cast<float>(dl) * INV_255 * inv_ramp_length : 0.0f;
            v->step_right = dr != 0 ? static_cast<float>(dr) * INV_255 * inv_ramp_length : 0.0f;
            v->ramp_frames = (dl != 0 || dr != 0) ? ramp_length : 0;
        }
        const bool ramping = v->ramp_frames > 0;
        bool cut_by_ramp = false;
        if (ramping && v->ramp_frames < n) {
            n = v->ramp_frames;
            cut_by_ramp = true;
        }
        const float gl = static_cast<float>(v->left_volume) * INV_255;
        const float gr = static_cast<float>(v->right_volume) * INV_255;
        float cl = static_cast<float>(v->level_left) * INV_256 * INV_255;
        float cr = static_cast<float>(v->level_right) * INV_256 * INV_255;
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
            v->level_left = static_cast<int32_t>(std::nearbyint(cl * 255.0f * 256.0f));
            v->level_right = static_cast<int32_t>(std::nearbyint(cr * 255.0f * 256.0f));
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
            position = static_cast<uint64_t>(p);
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

// Random voices over random samples, mixed in random slices, with targets changing between slices.
class MixerReference : public ::testing::TestWithParam<uint32_t> {
protected:
    TestSong store{1, 6, 125, {0}};
    std::mt19937 random{GetParam()};
    std::vector<Sample*> pool;

    void SetUp() override { set_mix_settings(GetParam() % 3 == 0 ? 22050 : 44100); }

    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

    void make_samples()
    {
        for (int32_t k = 0; k < 8; ++k) {
            const uint32_t length = 1 + below(k < 2 ? 8 : 3000);
            std::vector<int16_t> frames(length);
            for (int16_t& f : frames) {
                f = static_cast<int16_t>(below(65536) - 32768);
            }
            const uint8_t modes[] = {LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG};
            const uint8_t mode = modes[below(3)];
            const uint32_t start = below(3) == 0 ? 0 : below(length);
            const uint32_t loop_length = 1 + below(length - start);
            pool.push_back(store.add_sample({frames, mode, start, mode == LOOP_NONE ? 0 : loop_length}));
        }
    }

    uint64_t random_speed()
    {
        switch (below(4)) {
        case 0:
            return 9739155 + below(1u << 28);  // from 100 Hz up
        case 1:
            return (uint64_t{below(3)} << 32) | below(0xFFFFFFFFu);
        case 2:
            return uint64_t{1 + below(40)} << 32 | below(0xFFFFFFFFu);
        default:
            return (uint64_t{1} << 32) + below(2);  // exactly 1.0 or a hair above, odd
        }
    }

    void randomise(MixVoice* v)
    {
        std::memset(v, 0, sizeof(MixVoice));
        v->index = static_cast<int32_t>(v - voices);
        if (below(4) == 0) {
            return;
        }
        Sample* s = pool[below(static_cast<uint32_t>(pool.size()))];
        v->sample = s;
        const uint32_t end = s->loop_start + s->loop_length;
        v->direction = s->loop_mode == LOOP_PINGPONG && below(2) == 0 ? 2 : 1;
        const uint32_t low = v->direction == 1 ? 0 : s->loop_start;
        v->position_int = low + below(end - low);
        v->position_frac = below(0xFFFFFFFFu);
        if (s->loop_start == 0 && s->loop_mode != LOOP_NONE && below(4) == 0) {
            v->position_int = 0xFFFFFFFFu;  // a hair below a loop from frame 0
            v->position_frac = 0xFFFFFFFFu - below(1u << 20);
            v->direction = 1;
        }
        const uint64_t speed = random_speed();
        v->speed_int = static_cast<uint32_t>(speed >> 32);
        v->speed_frac = static_cast<uint32_t>(speed);
        v->left_volume = below(3) == 0 ? 0 : static_cast<int32_t>(below(256));
        v->right_volume = below(3) == 0 ? 0 : static_cast<int32_t>(below(256));
        switch (below(3)) {
        case 0:  // idle at the targets
            v->level_left = v->left_volume * 256;
            v->level_right = v->right_volume * 256;
            break;
        case 1:  // an interrupted ramp's level, with a fraction
            v->level_left = static_cast<int32_t>(below(65281));
            v->level_right = static_cast<int32_t>(below(65281));
            break;
        default:  // a ramp under way towards the targets
            v->level_left = static_cast<int32_t>(below(65281));
            v->level_right = static_cast<int32_t>(below(65281));
            v->ramp_goal_left = v->left_volume;
            v->ramp_goal_right = v->right_volume;
            v->ramp_frames = 1 + static_cast<int32_t>(below(static_cast<uint32_t>(ramp_length)));
            v->step_left = static_cast<float>(v->left_volume - v->level_left / 256) * INV_255 * inv_ramp_length;
            v->step_right = static_cast<float>(v->right_volume - v->level_right / 256) * INV_255 * inv_ramp_length;
            break;
        }
    }
};

TEST_P(MixerReference, LibraryMatchesThePlainMixerBitForBit)
{
    make_samples();
    for (MixVoice& v : voices) {
        randomise(&v);
    }
    std::vector<MixVoice> reference(voices, voices + VOICE_SLOTS);
    for (int32_t slice = 0; slice < 40; ++slice) {
        const int32_t frames = static_cast<int32_t>(below(4) == 0 ? 1 + below(8) : 1 + below(1200));
        std::vector<float> expected(static_cast<size_t>(2 * frames));
        for (float& f : expected) {
            f = static_cast<float>(static_cast<int32_t>(below(2001)) - 1000) * 0.25f;
        }
        std::vector<float> actual = expected;
        reference_mix_voices(reference.data(), expected.data(), frames);
        mix_voices(actual.data(), frames);
        ASSERT_EQ(std::memcmp(expected.data(), actual.data(), expected.size() * sizeof(float)), 0)
            << "output differs in slice " << slice;
        for (int32_t s = 0; s < MIXED_VOICES; ++s) {
            ASSERT_EQ(std::memcmp(&reference[s], &voices[s], sizeof(MixVoice)), 0)
                << "voice " << s << " differs after slice " << slice;
        }
        for (int32_t s = 0; s < MIXED_VOICES; ++s) {
            if (below(6) == 0) {
                const int32_t left = static_cast<int32_t>(below(256));
                const int32_t right = below(2) == 0 ? voices[s].right_volume : static_cast<int32_t>(below(256));
                voices[s].left_volume = reference[s].left_volume = left;
                voices[s].right_volume = reference[s].right_volume = right;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MixerReference, ::testing::Range(1u, 41u));

}  // namespace
