// mixer_reference_test.cpp -- the library mixer against a plain frame-by-frame reference kept here:
// output buffers and voice records must match bit for bit over random and chosen voice states, on
// the SSE2 and the AVX2 inner loops, and whole real modules through fill_block must sound the same
// as through a plain fill loop built on the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "music/audio_output.h"
#include "support/engine_fixture.h"
#include "support/mixer_reference.h"
#include "support/xm_builder.h"

namespace {

constexpr float INV_255 = 1.0f / 255.0f;
constexpr float INV_256 = 1.0f / 256.0f;

// The gain of one unit of the voice's targets: 1/255, or 256 times finer.
float unit_of(const MixVoice* v)
{
    // Full volume is 255 in plain units and 65280 in fine ones, and both come to a gain of about
    // 1, since 65280 / 256 = 255.
    return v->fine_volume != 0 ? INV_255 * INV_256 : INV_255;
}

// The inner loops under test: the SSE2 ones every processor runs, or the AVX2 ones.
enum class Lanes { SSE2, AVX2 };

const char* lanes_name(Lanes lanes)
{
    return lanes == Lanes::AVX2 ? "AVX2" : "SSE2";
}

// Selects the lanes; false when the processor lacks them (each fixture puts the fastest back).
bool select_lanes(Lanes lanes)
{
    // The call reports whether the AVX2 loops are now in use, so asking for SSE2 succeeds on false
    // and asking for AVX2 succeeds on true.
    return mixer_use_avx2(lanes == Lanes::AVX2) == (lanes == Lanes::AVX2);
}

// Compares what the library mixer and the reference made of the same voices and buffer.
void expect_same_mix(const std::vector<float>& expected, const std::vector<float>& actual,
                     const MixVoice* reference, const char* what)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(std::memcmp(&expected[k], &actual[k], sizeof(float)), 0)
            << what << ": float " << k << " is " << actual[k] << ", plainly " << expected[k];
    }
    for (int32_t s = 0; s < MIXED_VOICES; ++s) {
        const MixVoice& r = reference[s];
        const MixVoice& l = voices[s];
        ASSERT_EQ(std::memcmp(&r, &l, sizeof(MixVoice)), 0)
            << what << ": voice " << s << " at " << l.position_int << ":" << l.position_frac << " going "
            << l.direction << ", ramp " << l.ramp_frames << ", levels " << l.level_left << "/" << l.level_right
            << "; plainly at " << r.position_int << ":" << r.position_frac << " going " << r.direction << ", ramp "
            << r.ramp_frames << ", levels " << r.level_left << "/" << r.level_right;
    }
}

// Random voices over random samples, mixed in random slices, with targets changing between slices.
class MixerReference : public ::testing::TestWithParam<std::tuple<Lanes, uint32_t>> {
protected:
    TestSong store{1, 6, 125, {0}};
    uint32_t seed = std::get<1>(GetParam());
    // Members are initialised in order of declaration, so seed must stay above random.
    std::mt19937 random{seed};
    std::vector<Sample*> pool;

    void SetUp() override
    {
        if (!select_lanes(std::get<0>(GetParam()))) {
            GTEST_SKIP() << "no AVX2 on this processor";
        }
        // Every third seed runs at the lower rate, 40 of the 120, which also changes the ramp
        // lengths.
        mixer_set_up(seed % 3 == 0 ? 22050 : 44100);
    }
    void TearDown() override { mixer_use_avx2(true); }

    // Gives 0 to n - 1. n must be at least 1, as 0 - 1 would wrap to the whole 32-bit range.
    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

    void make_samples()
    {
        for (int32_t k = 0; k < 8; ++k) {
            // The first two samples have at most 8 frames, so voices on them meet their boundaries
            // over and over within one slice.
            const uint32_t length = 1 + below(k < 2 ? 8 : 3000);
            std::vector<int16_t> frames(length);
            for (int16_t& f : frames) {
                // The subtraction wraps in unsigned arithmetic and the cast brings it back: 0
                // becomes -32768 and 65535 becomes 32767.
                f = static_cast<int16_t>(below(65536) - 32768);
            }
            const uint8_t modes[] = {LOOP_NONE, LOOP_FORWARD, LOOP_PINGPONG};
            const uint8_t mode = modes[below(3)];
            const uint32_t start = below(3) == 0 ? 0 : below(length);
            // Keeps the loop inside the sample and never empty: with length 8 and start 5 it gets
            // 1 to 3 frames.
            const uint32_t loop_length = 1 + below(length - start);
            pool.push_back(store.add_sample({frames, mode, start, mode == LOOP_NONE ? 0 : loop_length}));
        }
    }

    // Draws from the ranges where mixers tend to part ways rather than evenly over all speeds:
    // around 1.0, 1.2 and 2.0, very slow, and many loops per frame.
    uint64_t random_speed()
    {
        switch (below(6)) {
        case 0:
            return 9739155 + below(1u << 28);  // from 100 Hz up
        case 1:
            return (uint64_t{below(3)} << 32) | below(0xFFFFFFFFu);
        case 2:
            return uint64_t{1 + below(40)} << 32 | below(0xFFFFFFFFu);
        case 3:
            // Hits the limit itself, 5153960755 units, and the two values on each side of it.
            return (uint64_t{6} << 32) / 5 - 2 + below(5);  // about 1.2, where the slow lanes stop
        case 4:
            if (below(8) == 0) {
                return uint64_t{1 + below(3000)} << 32 | below(0xFFFFFFFFu);  // far above any note
            }
            return uint64_t{below(2)} << 32 | (0xFFFFFFFFu - below(64));  // just below 1.0 or 2.0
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
        } else if (s->loop_start == 0 && s->loop_mode == LOOP_PINGPONG && below(3) == 0) {
            v->position_int = below(end < 3 ? end : 3);  // moving back onto frame 0
            v->direction = 2;
        }
        const uint64_t speed = random_speed();
        v->speed_int = static_cast<uint32_t>(speed >> 32);
        v->speed_frac = static_cast<uint32_t>(speed);
        // A quarter of the voices take the fine targets (0..65280) and the FT2 mode's ramps: 5 ms
        // or a tick of 1 to 4000 frames.
        v->fine_volume = below(4) == 0 ? 1 : 0;
        v->quick_ramp = v->fine_volume != 0 ? 1 + static_cast<int32_t>(below(2)) : 0;
        v->ramp_span = below(8) == 0 ? static_cast<int32_t>(below(3)) : 1 + static_cast<int32_t>(below(4000));
        const uint32_t top = v->fine_volume != 0 ? 65281 : 256;
        v->left_volume = below(3) == 0 ? 0 : static_cast<int32_t>(below(top));
        v->right_volume = below(3) == 0 ? 0 : static_cast<int32_t>(below(top));
        switch (below(3)) {
        case 0:  // idle at the targets
            v->level_left = v->left_volume * 256;
            v->level_right = v->right_volume * 256;
            break;
        case 1:  // an interrupted ramp's level, with a fraction
            v->level_left = static_cast<int32_t>(below(top * 256 - 255));
            v->level_right = static_cast<int32_t>(below(top * 256 - 255));
            break;
        default:  // a ramp under way towards the targets
            v->level_left = static_cast<int32_t>(below(top * 256 - 255));
            v->level_right = static_cast<int32_t>(below(top * 256 - 255));
            v->ramp_goal_left = v->left_volume;
            v->ramp_goal_right = v->right_volume;
            const int32_t length = reference_ramp_length(v);
            const float inverse = 1.0f / static_cast<float>(length);
            v->ramp_frames = 1 + static_cast<int32_t>(below(static_cast<uint32_t>(length)));
            v->step_left = static_cast<float>(v->left_volume - v->level_left / 256) * unit_of(v) * inverse;
            v->step_right = static_cast<float>(v->right_volume - v->level_right / 256) * unit_of(v) * inverse;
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
    // The copy is the reference's own table; from here on the two advance separately and meet only
    // in the comparison.
    std::vector<MixVoice> reference(voices, voices + VOICE_SLOTS);
    const int32_t tick_lengths[] = {706, 884, 178};
    for (int32_t slice = 0; slice < 40; ++slice) {
        const uint32_t kind = below(5);
        // One slice in five has 1 to 8 frames, one a listed tick length, and three up to 1200.
        // Voices are not reset in between, so each slice starts from what the last one left.
        const int32_t frames = static_cast<int32_t>(kind == 0   ? 1 + below(8)
                                                    : kind == 1 ? tick_lengths[below(3)]
                                                                : 1 + below(1200));
        std::vector<float> expected(static_cast<size_t>(2 * frames));
        for (float& f : expected) {
            // Quarters from -250 to 250 as a background: a mixer that overwrote the buffer instead
            // of adding to it would show.
            f = static_cast<float>(static_cast<int32_t>(below(2001)) - 1000) * 0.25f;
        }
        std::vector<float> actual = expected;
        reference_mix_voices(reference.data(), expected.data(), frames);
        mix_voices(actual.data(), frames);
        expect_same_mix(expected, actual, reference.data(), ("slice " + std::to_string(slice)).c_str());
        if (HasFatalFailure()) {
            return;
        }
        for (int32_t s = 0; s < MIXED_VOICES; ++s) {
            if (below(6) == 0) {
                const int32_t left = static_cast<int32_t>(below(256));
                const int32_t right = below(2) == 0 ? voices[s].right_volume : static_cast<int32_t>(below(256));
                // Both tables get the same new target, or the next comparison would fail for no
                // fault of the mixer. Half of the time the right side keeps its target, so that
                // one side ramps alone.
                voices[s].left_volume = reference[s].left_volume = left;
                voices[s].right_volume = reference[s].right_volume = right;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MixerReference,
                         ::testing::Combine(::testing::Values(Lanes::SSE2, Lanes::AVX2), ::testing::Range(1u, 121u)),
                         [](const auto& info) {
                             // Names such as AVX2_17 give the seed to rerun; a test name may hold
                             // only letters, digits and underscores.
                             return std::string(lanes_name(std::get<0>(info.param))) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// One voice in a chosen state: the sample it plays and the voice fields that differ from a fresh
// trigger at full volume (position, speed, direction, targets, levels and ramp).
struct VoiceCase {
    const char* name;
    uint32_t length;
    uint8_t loop_mode;
    uint32_t loop_start;
    // Not used for LOOP_NONE, where sample_for passes 0 instead.
    uint32_t loop_length;
    uint32_t position_int;
    uint32_t position_frac;
    uint64_t speed;  // 32.32
    // 1 moves forward, 2 backward.
    int32_t direction;
    int32_t left_volume;
    int32_t right_volume;
    int32_t level_left;  // 8.8
    int32_t level_right;
    // At 0 the mixer starts a ramp of its own if a level's whole part differs from its target, as
    // in the case that ramps from silence.
    int32_t ramp_frames;  // > 0: a ramp under way towards the targets
};

constexpr uint64_t ONE = uint64_t{1} << 32;
// The division truncates to 5153960755, so the cases one below, at and one above it stand on
// neighbouring speeds.
constexpr uint64_t SLOW_LIMIT = (uint64_t{6} << 32) / 5;  // about 1.2 frames per frame

// Rows follow the field order of VoiceCase. The first plays 3000 frames with a loop from 1000 to
// 2500, starting at 100.5 with speed 0.3 and idle at targets 200 and 90. A level of volume * 256
// means no ramp; an added fraction, as in 100 * 256 + 77, tests the odd last frame of a steady
// run.
const VoiceCase VOICE_CASES[] = {
    {"slow forward", 3000, LOOP_FORWARD, 1000, 1500, 100, 0x80000000u, ONE * 3 / 10, 1, 200, 90, 200 * 256, 90 * 256, 0},
    {"slow backward", 3000, LOOP_PINGPONG, 1000, 1500, 2400, 0x12345678u, ONE * 7 / 10 + 1, 2, 120, 250, 120 * 256,
     250 * 256, 0},
    {"just below the slow limit", 4000, LOOP_FORWARD, 0, 4000, 7, 0xFFFFFFF0u, SLOW_LIMIT - 1, 1, 255, 255,
     255 * 256, 255 * 256, 0},
    {"at the slow limit", 4000, LOOP_FORWARD, 0, 4000, 7, 0xFFFFFFF0u, SLOW_LIMIT, 1, 255, 255, 255 * 256,
     255 * 256, 0},
    {"backward at the slow limit", 4000, LOOP_PINGPONG, 0, 4000, 3990, 5, SLOW_LIMIT + 1, 2, 255, 17, 255 * 256,
     17 * 256, 0},
    {"exactly one", 500, LOOP_FORWARD, 200, 300, 10, 0, ONE, 1, 64, 64, 64 * 256, 64 * 256, 0},
    {"a hair above one, odd", 500, LOOP_PINGPONG, 200, 300, 10, 1, ONE + 1, 1, 64, 190, 64 * 256, 190 * 256, 0},
    {"100 Hz", 64, LOOP_FORWARD, 0, 64, 63, 0xFFFF0000u, 9739155, 1, 255, 1, 255 * 256, 256, 0},
    {"very fast over a short loop", 64, LOOP_FORWARD, 60, 3, 61, 0x40000000u, ONE * 37 + 0x40000000u, 1, 255, 128,
     255 * 256, 128 * 256, 0},
    {"fast ping-pong over one frame", 32, LOOP_PINGPONG, 10, 1, 10, 0x100, ONE * 2 + 12345, 1, 90, 90, 90 * 256,
     90 * 256, 0},
    {"a hair below a loop from frame 0", 40, LOOP_FORWARD, 0, 40, 0xFFFFFFFFu, 0xFFFFFF00u, ONE / 3, 1, 200, 200,
     200 * 256, 200 * 256, 0},
    {"backward onto frame 0", 40, LOOP_PINGPONG, 0, 40, 3, 0x1000, ONE * 9 / 10 + 1, 2, 200, 100, 200 * 256,
     100 * 256, 0},
    // Stepping backward a hair faster than the speed (the cleared bit), the last frames of this run
    // dip below frame 0 before the boundary.
    {"slowly backward below frame 0", 40, LOOP_PINGPONG, 0, 40, 5, 0x8AA46EA1u, 0x11D10F3, 2, 70, 70, 70 * 256,
     70 * 256, 0},
    {"sample end within the slice", 50, LOOP_NONE, 0, 50, 20, 0x7, ONE * 17 / 10, 1, 180, 30, 180 * 256, 30 * 256, 0},
    {"ramp from silence", 3000, LOOP_FORWARD, 0, 3000, 0, 0, ONE / 2, 1, 200, 30, 0, 0, 0},
    {"ramp ending after five frames", 3000, LOOP_FORWARD, 0, 3000, 5, 0, ONE * 11 / 10, 1, 40, 210, 37 * 256 + 99,
     212 * 256 + 3, 5},
    {"ramp down over a loop boundary", 300, LOOP_PINGPONG, 100, 60, 150, 0, ONE * 3 / 2, 1, 0, 0, 255 * 256, 60 * 256,
     0},
    {"interrupted ramp's level", 3000, LOOP_FORWARD, 0, 3000, 9, 0x9000, ONE * 2 / 3, 1, 100, 50, 100 * 256 + 77,
     50 * 256 + 200, 0},
    {"silent with a level fraction", 3000, LOOP_FORWARD, 0, 3000, 9, 0x9000, ONE * 2 / 3, 1, 0, 0, 100, 0, 0},
    {"left silent", 3000, LOOP_FORWARD, 0, 3000, 1, 0, ONE / 4, 1, 0, 255, 0, 255 * 256, 0},
    // Pitches far above any note's, where a run crosses a short loop thousands of times: the
    // library reflects and wraps in one step, the reference one loop length at a time.
    {"extreme pitch over a 1-frame ping-pong loop", 32, LOOP_PINGPONG, 10, 1, 10, 0x100, ONE * 9001 + 12345, 1, 90,
     200, 90 * 256, 200 * 256, 0},
    {"extreme pitch backward over a 1-frame ping-pong loop", 32, LOOP_PINGPONG, 10, 1, 10, 0x7FFFFFFFu,
     ONE * 8999 + 0x9ABCDEF, 2, 90, 200, 90 * 256, 200 * 256, 0},
    {"extreme pitch over a ping-pong loop from frame 0", 16, LOOP_PINGPONG, 0, 3, 1, 0x5555, ONE * 7777 + 1, 1, 255,
     255, 255 * 256, 255 * 256, 0},
    {"extreme pitch over a long ping-pong loop", 1000, LOOP_PINGPONG, 100, 777, 500, 0x1234, ONE * 654321 + 99, 2,
     30, 60, 0, 0, 0},
    {"extreme pitch over a 1-frame forward loop", 32, LOOP_FORWARD, 10, 1, 10, 0x100, ONE * 9001 + 77, 1, 90, 200,
     90 * 256, 200 * 256, 0},
    {"extreme pitch over a forward loop from frame 0", 64, LOOP_FORWARD, 0, 5, 2, 0xFFFFFFFFu, ONE * 12345 + 5, 1,
     10, 250, 0, 0, 0},
};

// Every case in slices of 1 to 40 frames, ramp, tick and block lengths and one long enough for the
// slow runs to reach their boundary, each twice in a row (a ramp or a loop carrying over from one
// slice to the next).
class MixerReferenceCases : public ::testing::TestWithParam<Lanes> {
protected:
    TestSong store{1, 6, 125, {0}};

    void SetUp() override
    {
        if (!select_lanes(GetParam())) {
            GTEST_SKIP() << "no AVX2 on this processor";
        }
        mixer_set_up(44100);
    }
    void TearDown() override { mixer_use_avx2(true); }

    Sample* sample_for(const VoiceCase& c)
    {
        std::vector<int16_t> frames(c.length);
        for (uint32_t k = 0; k < c.length; ++k) {
            // Fixed data that jumps widely from frame to frame (-32755, then -24836), so reading a
            // neighbouring frame by mistake changes the output.
            frames[k] = static_cast<int16_t>(static_cast<int32_t>((k * 7919u + 13u) % 65536u) - 32768);
        }
        return store.add_sample({frames, c.loop_mode, c.loop_start, c.loop_mode == LOOP_NONE ? 0 : c.loop_length});
    }
};

TEST_P(MixerReferenceCases, ChosenVoiceStatesMatchThePlainMixer)
{
    for (const VoiceCase& c : VOICE_CASES) {
        SCOPED_TRACE(c.name);
        Sample* sample = sample_for(c);
        std::vector<int32_t> lengths;
        for (int32_t n = 1; n <= 40; ++n) {
            lengths.push_back(n);
        }
        // 127, 128 and 129 lie on both sides of the 128-frame ramp at this rate.
        lengths.insert(lengths.end(), {127, 128, 129, 706, 884, 1300});
        for (int32_t frames : lengths) {
            SCOPED_TRACE(frames);
            // Runs before the voice is filled in, because only the fields a case names are written
            // below; the others stay as this call leaves them.
            mixer_set_up(44100);
            MixVoice& v = voices[5];
            v.sample = sample;
            v.position_int = c.position_int;
            v.position_frac = c.position_frac;
            v.speed_int = static_cast<uint32_t>(c.speed >> 32);
            v.speed_frac = static_cast<uint32_t>(c.speed);
            v.direction = c.direction;
            v.left_volume = c.left_volume;
            v.right_volume = c.right_volume;
            v.level_left = c.level_left;
            v.level_right = c.level_right;
            if (c.ramp_frames > 0) {
                // With the goals at the targets, the step given here is used; otherwise the mixer
                // would replace it with a ramp of full length.
                v.ramp_goal_left = c.left_volume;
                v.ramp_goal_right = c.right_volume;
                v.ramp_frames = c.ramp_frames;
                v.step_left = static_cast<float>(c.left_volume - c.level_left / 256) * INV_255 * inv_ramp_length;
                v.step_right = static_cast<float>(c.right_volume - c.level_right / 256) * INV_255 * inv_ramp_length;
            }
            std::vector<MixVoice> reference(voices, voices + VOICE_SLOTS);
            // The second pass gets a fresh buffer but keeps both voice tables, so it starts
            // wherever the first slice stopped.
            for (int32_t pass = 0; pass < 2; ++pass) {
                std::vector<float> expected(static_cast<size_t>(2 * frames));
                for (size_t k = 0; k < expected.size(); ++k) {
                    expected[k] = static_cast<float>(k % 7) * 0.5f;
                }
                std::vector<float> actual = expected;
                reference_mix_voices(reference.data(), expected.data(), frames);
                mix_voices(actual.data(), frames);
                expect_same_mix(expected, actual, reference.data(), pass == 0 ? "first slice" : "second slice");
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

// Loops of 1 to 4 frames at steps from 1/65536 to 4 frames per frame, each started so that the
// boundary falls at, a step before or a hair after the end of a call of 1 to 884 frames, flat and
// under a ramp, forward and back: the library matches the reference, and after every call the voice
// lies inside its loop (at most a hair below its start), never past its end.
TEST_P(MixerReferenceCases, ShortLoopsWrapExactlyWhereverACallEnds)
{
    std::vector<uint64_t> speeds;
    for (int32_t shift = 16; shift <= 34; shift += 2) {
        for (const int64_t offset : {-1, 1, 0xFF}) {
            const uint64_t speed = (uint64_t{1} << shift) + static_cast<uint64_t>(offset);
            if (speed <= (uint64_t{4} << 32)) {
                speeds.push_back(speed);
            }
        }
    }
    speeds.insert(speeds.end(), {ONE / 3, ONE * 3 / 10 + 0xFF, ONE * 7 / 5 + 3, (ONE * 4) - 0x101});
    const int32_t call_lengths[] = {1, 3, 8, 127, 884};
    const int32_t later_calls[] = {5, 1, 300, 33};
    int64_t mixed = 0;
    for (uint32_t length = 1; length <= 4; ++length) {
        for (const uint32_t loop_start : {0u, 3u}) {
            for (const uint8_t mode : {LOOP_FORWARD, LOOP_PINGPONG}) {
                std::vector<int16_t> frames(loop_start + length);
                for (size_t k = 0; k < frames.size(); ++k) {
                    frames[k] = static_cast<int16_t>(9000 - 7000 * static_cast<int32_t>(k));
                }
                Sample* sample = store.add_sample({frames, mode, loop_start, length});
                const int64_t start = int64_t{loop_start} << 32;
                const int64_t end = int64_t{loop_start + length} << 32;
                for (const uint64_t speed : speeds) {
                    for (const int32_t n : call_lengths) {
                        for (int32_t shortfall = 0; shortfall <= 1; ++shortfall) {
                            for (const int64_t hair : {int64_t{0}, int64_t{1}, static_cast<int64_t>(speed / 2)}) {
                                const int64_t travel = static_cast<int64_t>(n - shortfall) * static_cast<int64_t>(speed) + hair;
                                const bool backward = mode == LOOP_PINGPONG && (n + shortfall) % 2 == 1;
                                const int64_t position = backward ? start + travel : end - travel;
                                if (position < start || position >= end) {
                                    continue;
                                }
                                SCOPED_TRACE(::testing::Message() << "loop " << loop_start << "+" << length << " mode "
                                                                  << int{mode} << " speed " << speed << " call " << n
                                                                  << " shortfall " << shortfall << " hair " << hair);
                                mixer_set_up(44100);
                                MixVoice& v = voices[3];
                                v.sample = sample;
                                v.position_int = static_cast<uint32_t>(static_cast<uint64_t>(position) >> 32);
                                v.position_frac = static_cast<uint32_t>(position);
                                v.speed_int = static_cast<uint32_t>(speed >> 32);
                                v.speed_frac = static_cast<uint32_t>(speed);
                                v.direction = backward ? 2 : 1;
                                v.left_volume = 200;
                                v.right_volume = 77;
                                v.level_left = (n % 2 == 0 ? 90 : 200) * 256;
                                v.level_right = 77 * 256;
                                std::vector<MixVoice> reference(voices, voices + VOICE_SLOTS);
                                std::vector<int32_t> calls{n};
                                calls.insert(calls.end(), std::begin(later_calls), std::end(later_calls));
                                for (const int32_t frames_now : calls) {
                                    std::vector<float> expected(static_cast<size_t>(2 * frames_now), 0.5f);
                                    std::vector<float> actual = expected;
                                    reference_mix_voices(reference.data(), expected.data(), frames_now);
                                    mix_voices(actual.data(), frames_now);
                                    mixed += frames_now;
                                    expect_same_mix(expected, actual, reference.data(), "call");
                                    ASSERT_EQ(v.sample, sample) << "a looping voice stopped";
                                    const int64_t at = static_cast<int64_t>((uint64_t{v.position_int} << 32) |
                                                                            v.position_frac);
                                    ASSERT_LT(at, end) << "left at or past its loop end";
                                    ASSERT_GE(at, start - (int64_t{1} << 32)) << "left below its loop";
                                    if (HasFatalFailure()) {
                                        return;
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(mixed, 1000000);  // the table is not empty
}

// Ramps whose steps are not what begin_ramp would pick: steps an exact half-way multiple of the
// spacing of the starting gain's floats (each addition's rounding then turns on the last bit), steps
// below that spacing, steps that carry the gain across or just below a power of two, and random
// ones.
TEST_P(MixerReferenceCases, RampsOfAnyStepMatchTheChainOfAdditions)
{
    // A fixed seed gives the same trials to both kinds of lanes.
    std::mt19937 random(7);
    auto below = [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); };
    std::vector<int16_t> frames(5000);
    for (size_t k = 0; k < frames.size(); ++k) {
        frames[k] = static_cast<int16_t>(static_cast<int32_t>((k * 7919u + 13u) % 65536u) - 32768);
    }
    Sample* sample = store.add_sample({frames, LOOP_FORWARD, 0, 5000});
    for (int32_t trial = 0; trial < 400; ++trial) {
        mixer_set_up(44100);
        MixVoice& v = voices[9];
        v.sample = sample;
        // Starting below 4000 and moving fewer than 2 frames per step, 300 steps end below 4600.
        // The loop end at 5000 is never reached, so only the ramp and the slice end cut the runs.
        v.position_int = below(4000);
        v.speed_int = below(2);
        v.speed_frac = below(0xFFFFFFFFu);
        v.direction = 1;
        v.left_volume = static_cast<int32_t>(below(256));
        v.right_volume = static_cast<int32_t>(below(256));
        // Needed for the odd steps chosen below to survive: with other goals the mixer would work
        // out steps of its own.
        v.ramp_goal_left = v.left_volume;
        v.ramp_goal_right = v.right_volume;
        // At least 1, because the spacing and the logarithm below need a gain above zero. The
        // right level has no such use and may be 0.
        v.level_left = static_cast<int32_t>(1 + below(65280));
        v.level_right = static_cast<int32_t>(below(65281));
        v.ramp_frames = static_cast<int32_t>(1 + below(128));
        if (trial % 4 == 0) {
            const int32_t powers_of_two[] = {8160, 16320, 32640};  // levels of gains 1/8, 1/4, 1/2
            // A gain of 1 is level 65280, so 8160 is exactly 1/8; adding 1 to 20 puts the gain
            // just above the power of two.
            v.level_left = powers_of_two[below(3)] + static_cast<int32_t>(1 + below(20));
        }
        const float gain = static_cast<float>(v.level_left) * INV_256 * INV_255;
        // The distance from the gain to the next float above it, which is the unit for the steps
        // below.
        const float spacing = std::nextafter(gain, 2.0f) - gain;
        // Multiples from -99.5 to 100.5, each ending in a half, so that adding one falls midway
        // between two floats at the starting gain.
        const float half_multiple = (static_cast<float>(static_cast<int32_t>(below(201)) - 100) + 0.5f) * spacing;
        const float choices[] = {half_multiple, 0.5f * spacing, -0.5f * spacing, 0.3f * spacing,
                                 (below(2) == 0 ? 1.0f : -1.0f) * gain / static_cast<float>(1 + below(200)),
                                 static_cast<float>(static_cast<int32_t>(below(511)) - 255) * INV_255 * inv_ramp_length};
        v.step_left = choices[below(6)];
        // Taken from the same list, though its spacing belongs to the left gain, so on the right
        // these steps fall at less regular places.
        v.step_right = choices[below(6)];
        if (trial % 4 == 0) {
            // One frame from a gain a little above a power of two down to a hair below it,
            // where the floats lie twice as close.
            const float floor_power = std::exp2(std::floor(std::log2(gain)));
            // Lands 0.2 to 0.8 of a spacing below the power of two. Level 8170 has a gain of about
            // 0.12515, whose power is 0.125.
            v.step_left = -((gain - floor_power) + (0.2f + 0.1f * static_cast<float>(below(7))) * spacing);
            v.ramp_frames = 1;
        }
        std::vector<MixVoice> reference(voices, voices + VOICE_SLOTS);
        // Slices of up to 300 frames against ramps of up to 128: some end in mid-ramp and store a
        // rounded level, others run on at the steady target.
        const int32_t length = static_cast<int32_t>(1 + below(300));
        std::vector<float> expected(static_cast<size_t>(2 * length), 0.25f);
        std::vector<float> actual = expected;
        reference_mix_voices(reference.data(), expected.data(), length);
        mix_voices(actual.data(), length);
        expect_same_mix(expected, actual, reference.data(), ("trial " + std::to_string(trial)).c_str());
        if (HasFatalFailure()) {
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, MixerReferenceCases, ::testing::Values(Lanes::SSE2, Lanes::AVX2),
                         [](const auto& info) { return std::string(lanes_name(info.param)); });

// Rounds ties to even and saturates, value by value.
int16_t reference_clip(float value)
{
    // Rounds before comparing, so that 32767.6 becomes 32768 and is then held at 32767; 0.5 goes
    // to 0 and 1.5 to 2. The range test must come before the cast, as converting a float outside
    // the range is undefined.
    const float r = std::nearbyint(value);
    return r > 32767.0f ? int16_t{32767} : r < -32768.0f ? int16_t{-32768} : static_cast<int16_t>(r);
}

// fill_block built on the reference mixer and clipper: the same lazy ticks, slices and stamps.
void reference_fill_block(Song* song, std::vector<float>& mix, std::vector<int16_t>& pcm, BlockTime* stamp)
{
    const int32_t frames = audio_block_frames();
    mix.assign(static_cast<size_t>(2 * frames), 0.0f);
    int32_t done = 0;
    // Frames of the current tick still to be played, carried over from the block before.
    int32_t left = song->samples_left;
    while (done < frames) {
        // A tick runs only when another frame is needed. If a tick ends exactly with the block,
        // the next one waits for the next block, and the stamp still shows the order and row of
        // the tick just played.
        if (left == 0) {
            song->tick_fn(song);
            // Read after the tick, so that a tempo change made in it already counts for its own
            // length.
            left = song->samples_per_tick;
        }
        const int32_t slice = std::min(left, frames - done);
        // Works on the global voices, because the song's ticks write their notes and volumes
        // there.
        reference_mix_voices(voices, mix.data() + 2 * done, slice);
        // Whole milliseconds are added per slice and the fraction is dropped each time: at 44100
        // Hz two slices of 70 frames add 1 each, one of 140 adds 3. The time therefore matches
        // only if the slices are cut at the same places.
        song->time_ms += static_cast<int32_t>(static_cast<double>(slice) *
                                              static_cast<double>(audio_inv_mix_rate()) * 1000.0);
        done += slice;
        left -= slice;
    }
    *stamp = {static_cast<uint8_t>(song->order), static_cast<uint8_t>(song->row), song->time_ms};
    song->samples_left = left;
    pcm.resize(mix.size());
    std::transform(mix.begin(), mix.end(), pcm.begin(), reference_clip);
}

// One module rendered block by block for some seconds: the PCM and the stamps of every block.
struct Rendering {
    std::vector<int16_t> pcm;
    std::vector<BlockTime> stamps;
};

constexpr int32_t RENDER_BLOCKS = 500;  // 10 s at 44100 Hz

Rendering render(const std::vector<uint8_t>& bytes, bool plain)
{
    Rendering result;
    EXPECT_TRUE(audio_init_offline(44100));
    Song* song = load_memory_module(bytes);
    EXPECT_NE(song, nullptr);
    if (!song || !song_start_offline(song)) {
        free_song(song);
        audio_close();
        return result;
    }
    const int32_t frames = audio_block_frames();
    std::vector<float> mix;
    std::vector<int16_t> pcm;
    for (int32_t b = 0; b < RENDER_BLOCKS; ++b) {
        BlockTime stamp{};
        if (plain) {
            reference_fill_block(song, mix, pcm, &stamp);
        } else {
            const int32_t block = audio_fill_cursor();
            fill_block();
            stamp = *audio_block_time(block);
            const int16_t* ring = audio_ring() + static_cast<size_t>(block) * frames * 2;
            pcm.assign(ring, ring + 2 * frames);
        }
        result.pcm.insert(result.pcm.end(), pcm.begin(), pcm.end());
        result.stamps.push_back(stamp);
    }
    song_stop(song);
    free_song(song);
    audio_close();
    return result;
}

// Only the lanes are chosen here; render opens and closes the audio for each rendering.
class RealModuleReference : public ::testing::TestWithParam<Lanes> {
protected:
    void SetUp() override
    {
        if (!select_lanes(GetParam())) {
            GTEST_SKIP() << "no AVX2 on this processor";
        }
    }
    void TearDown() override { mixer_use_avx2(true); }
};

TEST_P(RealModuleReference, FillBlockSoundsAsThePlainMixerOverTenSeconds)
{
    const std::vector<std::string> paths = corpus_modules("real");
    // A missing corpus fails the test instead of letting it pass with nothing compared.
    ASSERT_FALSE(paths.empty()) << "no real modules (set INTRO_CORPUS_DIR)";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = read_file_bytes(path);
        const Rendering fast = render(bytes, false);
        const Rendering plain = render(bytes, true);
        ASSERT_EQ(fast.pcm.size(), plain.pcm.size());
        ASSERT_EQ(fast.stamps.size(), plain.stamps.size());
        // Counts values, not frames. For a block of 882 frames it is 1764, so k = 1765 is reported
        // as block 1, value 1, a right-hand value.
        const int32_t frames = 2 * audio_block_frames();
        for (size_t k = 0; k < plain.pcm.size(); ++k) {
            ASSERT_EQ(fast.pcm[k], plain.pcm[k]) << "block " << k / frames << ", value " << k % frames;
        }
        for (size_t b = 0; b < plain.stamps.size(); ++b) {
            // The stamps are compared by field, so a mismatch says whether the order, the row or
            // the time went astray.
            ASSERT_EQ(fast.stamps[b].order, plain.stamps[b].order) << "stamp " << b;
            ASSERT_EQ(fast.stamps[b].row, plain.stamps[b].row) << "stamp " << b;
            ASSERT_EQ(fast.stamps[b].ms, plain.stamps[b].ms) << "stamp " << b;
        }
        // The module really sounds: a comparison of silences would prove nothing.
        EXPECT_TRUE(std::any_of(plain.pcm.begin(), plain.pcm.end(), [](int16_t v) { return v != 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, RealModuleReference, ::testing::Values(Lanes::SSE2, Lanes::AVX2),
                         [](const auto& info) { return std::string(lanes_name(info.param)); });

}  // namespace
