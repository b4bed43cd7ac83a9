// mixer.cpp -- the software mixer (32.32 positions, linear interpolation, forward and ping-pong
// loops, volume ramps) into a float stereo buffer, and the clipper to 16-bit PCM.
#include "music/mixer.h"

// x86 builds add AVX2 lanes chosen at run time; other targets (wasm with -msimd128 -msse2) and a
// build with INTRO_NO_AVX2 (the 32-bit Windows program, for its size) have the SSE2 lanes only.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(INTRO_NO_AVX2)
#define MIXER_AVX2 1
#include <immintrin.h>

#include "platform/processor.h"
#else
#include <emmintrin.h>
#endif
#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

MixVoice voices[VOICE_SLOTS];
int32_t mix_rate = 44100;
int32_t ramp_length = 128;
float inv_ramp_length = 1.0f / 128.0f;
int32_t quick_ramp_length = 220;
float inv_quick_ramp_length = 1.0f / 220.0f;

void mixer_set_up(int32_t rate)
{
    mix_rate = rate;
    ramp_length = rate * 128 / 44100;
    inv_ramp_length = 1.0f / static_cast<float>(ramp_length);
    quick_ramp_length = rate / 200 < 1 ? 1 : rate / 200;
    inv_quick_ramp_length = 1.0f / static_cast<float>(quick_ramp_length);
    std::memset(voices, 0, sizeof(voices));
    for (int32_t i = 0; i < VOICE_SLOTS; i++) {
        voices[i].index = i;
        voices[i].speed_int = 1;
    }
}

static constexpr float INV_255 = 1.0f / 255.0f;
static constexpr float INV_256 = 1.0f / 256.0f;
// The gain of one unit of a voice's targets and the units of full gain, by fine_volume.
static constexpr float VOLUME_UNIT[2] = {INV_255, INV_255 * INV_256};
static constexpr float VOLUME_UNITS[2] = {255.0f, 65280.0f};
static constexpr float TWO_POW_MINUS_31 = 1.0f / 2147483648.0f;
static constexpr uint64_t POSITION_BIT_MASK = ~uint64_t{1};
// Distances (integer frames) below this get a step count; far enough that no run of a 32-bit
// frame count can cross an untested boundary.
static constexpr uint64_t COUNTED_DISTANCE = uint64_t{1} << 31;

// The interpolated value at a 32.32 position. A position a hair below a loop that starts at frame 0
// has integer part -1: frame 0 stands in for the frame before the data.
static inline float sample_at(const int16_t* data, uint64_t position)
{
    const uint32_t i = static_cast<uint32_t>(position >> 32);
    const float t = static_cast<float>(static_cast<uint32_t>(position) >> 1) * TWO_POW_MINUS_31;
    int32_t a;
    int32_t b;
    if (static_cast<int32_t>(i) < 0) {
        a = data[0];
        b = a;
    } else {
        a = data[i];
        b = data[i + 1];
    }
    return static_cast<float>(a) + t * static_cast<float>(b - a);
}

// Output frames until the position reaches or passes the boundary: the distance and the speed in
// 2^-24 units, the quotient rounded up. All in 64 bits, so that neither a speed of 256 frames per
// frame nor a count above 2^32 wraps. -1 when the boundary is out of reach of any run.
static int64_t steps_to_boundary(uint64_t distance, uint64_t speed)
{
    if ((distance >> 32) >= COUNTED_DISTANCE) {
        return -1;
    }
    const uint64_t d = distance >> 8;
    const uint64_t s = speed >> 8;
    if (d == 0) {
        return 0;
    }
    if (s == 0) {
        return -1;
    }
    // The remainder from the quotient: on 32-bit x86 one 64-bit division routine, not a second.
    const uint64_t q = d / s;
    return static_cast<int64_t>(q + (q * s != d ? 1 : 0));
}

// Output frames of a run from position (its lowest bit cleared, as the stepping does) by stride
// until a frame's position reaches the boundary: at or above the end going forward, at or below
// the start going back, compared signed (integer part -1 lies before a loop from frame 0); exact,
// where steps_to_boundary rounds. -1 when the run stands still.
static int64_t exact_steps(uint64_t position, uint64_t stride, bool forward, uint32_t loop_start, uint32_t loop_end)
{
    const uint64_t from = position & POSITION_BIT_MASK;
    const int64_t distance = forward ? static_cast<int64_t>((uint64_t{loop_end} << 32) - from)
                                     : static_cast<int64_t>(from - (uint64_t{loop_start} << 32));
    const uint64_t magnitude = forward ? stride : uint64_t{0} - stride;
    if (distance <= 0) {
        return 0;
    }
    if (magnitude == 0) {
        return -1;
    }
    const uint64_t d = static_cast<uint64_t>(distance);
    const uint64_t q = d / magnitude;
    return static_cast<int64_t>(q + (q * magnitude != d ? 1 : 0));
}

// The 32-bit word holding data[i] (low half) and data[i + 1] (high half) for a position whose
// integer part i is not negative.
static inline int32_t frame_pair(const int16_t* data, uint64_t position)
{
    int32_t word;
    std::memcpy(&word, data + static_cast<uint32_t>(position >> 32), 4);
    return word;
}

// a + t x (b - a) in four lanes, exactly as sample_at: pairs holds (a, b) per lane as 16-bit
// halves, frac the positions' fractions.
static inline __m128 interpolate(__m128i pairs, __m128i frac)
{
    // One multiply-add each: a = a x 1 + b x 0, b - a = a x -1 + b x 1.
    const __m128i a = _mm_madd_epi16(pairs, _mm_set1_epi32(1));
    const __m128i d = _mm_madd_epi16(pairs, _mm_set1_epi32(0x0001FFFF));
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(frac, 1)), _mm_set1_ps(TWO_POW_MINUS_31));
    return _mm_add_ps(_mm_cvtepi32_ps(a), _mm_mul_ps(t, _mm_cvtepi32_ps(d)));
}

// The interpolated frames at position + j x stride, j = 0..3; frac holds their fractions.
static inline __m128 four_values(const int16_t* data, uint64_t position, uint64_t stride, __m128i frac)
{
    const uint64_t p1 = position + stride;
    const uint64_t p2 = p1 + stride;
    const uint64_t p3 = p2 + stride;
    const __m128i low = _mm_unpacklo_epi32(_mm_cvtsi32_si128(frame_pair(data, position)),
                                           _mm_cvtsi32_si128(frame_pair(data, p1)));
    const __m128i high = _mm_unpacklo_epi32(_mm_cvtsi32_si128(frame_pair(data, p2)),
                                            _mm_cvtsi32_si128(frame_pair(data, p3)));
    return interpolate(_mm_unpacklo_epi64(low, high), frac);
}

// The fractions of position + j x stride, j = 0..3 (low words only: no carries needed).
static inline __m128i four_fractions(uint64_t position, uint64_t stride)
{
    const uint32_t f = static_cast<uint32_t>(stride);
    const __m128i steps = _mm_setr_epi32(0, static_cast<int32_t>(f), static_cast<int32_t>(2 * f),
                                         static_cast<int32_t>(3 * f));
    return _mm_add_epi32(steps, _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(position))));
}

// Every frame of a run is read at position + j x stride, j = 0..count - 1 (the first position's
// lowest bit, which the weight ignores, taken from the step: see mix_voice). The lanes may skip
// sample_at's test for integer part -1 when no position of the run has a negative integer part:
// bounded stride and count keep the sequence from wrapping, so its ends tell.
static inline bool run_reads_inside(uint64_t position, uint64_t stride, int32_t count)
{
    const uint64_t magnitude = (stride >> 63) != 0 ? uint64_t{0} - stride : stride;
    if (count > 32768 || magnitude >= (uint64_t{1} << 47)) {
        return false;
    }
    const uint64_t last = position + static_cast<uint64_t>(count - 1) * stride;
    return ((position | last) >> 63) == 0;
}

// A run of count frames at positions position + j x stride. Frame k takes the gains
// (gl + k x rl, gr + k x rr) when the rates are linear (a ramp, see linear_ramp), else (gl, gr);
// an odd count's last frame takes (cl, cr) instead. loop_end: the frame after which the 8 spare
// frames of the data follow.
struct RunGains {
    float gl, gr;  // first frame
    float rl, rr;  // change per frame, exact (linear runs only)
    float cl, cr;  // an odd count's last frame
};
using RunMixer = void (*)(float* out, int32_t count, const int16_t* data, uint32_t loop_end, uint64_t position,
                          uint64_t stride, const RunGains& g);

// The run frame by frame, as the lanes must match.
template <bool LINEAR>
static void mix_run_plain(float* out, int32_t count, const int16_t* data, uint32_t, uint64_t position,
                          uint64_t stride, const RunGains& g)
{
    for (int32_t k = 0; k < count; ++k) {
        float left = LINEAR ? g.gl + static_cast<float>(k) * g.rl : g.gl;
        float right = LINEAR ? g.gr + static_cast<float>(k) * g.rr : g.gr;
        if (k == count - 1 && (count & 1) != 0) {
            left = g.cl;
            right = g.cr;
        }
        const float v = sample_at(data, position);
        out[2 * k] += v * left;
        out[2 * k + 1] += v * right;
        position += stride;
    }
}

// The run four frames at a time through SSE2 lanes; the run must read inside the data.
template <bool LINEAR>
static void mix_run_sse2(float* out, int32_t count, const int16_t* data, uint32_t loop_end, uint64_t position,
                         uint64_t stride, const RunGains& g)
{
    const __m128 gains = _mm_setr_ps(g.gl, g.gr, g.gl, g.gr);
    const __m128 rates = _mm_setr_ps(g.rl, g.rr, g.rl, g.rr);
    __m128 frame_low = _mm_setr_ps(0.0f, 0.0f, 1.0f, 1.0f);
    __m128 frame_high = _mm_setr_ps(2.0f, 2.0f, 3.0f, 3.0f);
    __m128i frac = four_fractions(position, stride);
    const __m128i frac_step = _mm_set1_epi32(static_cast<int32_t>(4 * static_cast<uint32_t>(stride)));
    int32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 v = four_values(data, position, stride, frac);
        __m128 gains_low = gains;
        __m128 gains_high = gains;
        if (LINEAR) {
            gains_low = _mm_add_ps(gains, _mm_mul_ps(frame_low, rates));
            gains_high = _mm_add_ps(gains, _mm_mul_ps(frame_high, rates));
            frame_low = _mm_add_ps(frame_low, _mm_set1_ps(4.0f));
            frame_high = _mm_add_ps(frame_high, _mm_set1_ps(4.0f));
        }
        float* o = out + 2 * k;
        _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), _mm_mul_ps(_mm_unpacklo_ps(v, v), gains_low)));
        _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), _mm_mul_ps(_mm_unpackhi_ps(v, v), gains_high)));
        frac = _mm_add_epi32(frac, frac_step);
        position += 4 * stride;
    }
    RunGains rest = g;
    if (LINEAR) {
        rest.gl = g.gl + static_cast<float>(k) * g.rl;
        rest.gr = g.gr + static_cast<float>(k) * g.rr;
    }
    mix_run_plain<LINEAR>(out + 2 * k, count - k, data, loop_end, position, stride, rest);
}

#ifdef MIXER_AVX2
// Sliding windows for the AVX2 tail: 16 x -1 then 16 x 0 (the floats of the frames left), and one
// -1 pair amid zeros (the floats of the odd last frame).
alignas(32) static const int32_t TAIL_FLOATS[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
alignas(32) static const int32_t ODD_FRAME_FLOATS[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1};

// a + t x (b - a) in eight lanes, exactly as sample_at: pairs holds (a, b) per lane as 16-bit
// halves, frac the positions' fractions.
__attribute__((target("avx2"))) static inline __m256 interpolate_avx2(__m256i pairs, __m256i frac)
{
    const __m256i a = _mm256_madd_epi16(pairs, _mm256_set1_epi32(1));
    const __m256i d = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x0001FFFF));
    const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(frac, 1)), _mm256_set1_ps(TWO_POW_MINUS_31));
    return _mm256_add_ps(_mm256_cvtepi32_ps(a), _mm256_mul_ps(t, _mm256_cvtepi32_ps(d)));
}

// The interpolated frames at eight positions, in lanes 0 1 4 5 | 2 3 6 7.
__attribute__((target("avx2"))) static inline __m256 eight_values(const int16_t* data, const uint64_t* p,
                                                                  __m256i frac)
{
    const __m128i w01 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(frame_pair(data, p[0])),
                                           _mm_cvtsi32_si128(frame_pair(data, p[1])));
    const __m128i w23 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(frame_pair(data, p[2])),
                                           _mm_cvtsi32_si128(frame_pair(data, p[3])));
    const __m128i w45 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(frame_pair(data, p[4])),
                                           _mm_cvtsi32_si128(frame_pair(data, p[5])));
    const __m128i w67 = _mm_unpacklo_epi32(_mm_cvtsi32_si128(frame_pair(data, p[6])),
                                           _mm_cvtsi32_si128(frame_pair(data, p[7])));
    const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(w01, w45)),
                                                  _mm_unpacklo_epi64(w23, w67), 1);
    return interpolate_avx2(pairs, frac);
}

// Adds eight frames in lanes 0 1 4 5 | 2 3 6 7: interleaving the lanes each with itself yields
// frames 0..3 and 4..7 in output order, for the gains of frames 0..3 and 4..7.
__attribute__((target("avx2"))) static inline void add_eight(float* o, __m256 v, __m256 gains_low,
                                                             __m256 gains_high)
{
    _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(_mm256_unpacklo_ps(v, v), gains_low)));
    _mm256_storeu_ps(o + 8,
                     _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(_mm256_unpackhi_ps(v, v), gains_high)));
}

// The gains of eight frames in output order: constant, or first + k x rate with the frame numbers
// k (as floats, both sides) of frames 0..3 in frame_low and 4..7 in frame_high, moved on by 8.
struct EightGains {
    __m256 first;
    __m256 rate;
    __m256 frame_low;
    __m256 frame_high;
};

template <bool LINEAR>
__attribute__((target("avx2"))) static inline void next_gains(EightGains* g, __m256* low, __m256* high)
{
    if (LINEAR) {
        *low = _mm256_add_ps(g->first, _mm256_mul_ps(g->frame_low, g->rate));
        *high = _mm256_add_ps(g->first, _mm256_mul_ps(g->frame_high, g->rate));
        g->frame_low = _mm256_add_ps(g->frame_low, _mm256_set1_ps(8.0f));
        g->frame_high = _mm256_add_ps(g->frame_high, _mm256_set1_ps(8.0f));
    } else {
        *low = g->first;
        *high = g->first;
    }
}

// Whole groups of eight frames of a slow run (below 1.2 frames per frame), whose frames 0 1 4 5
// and 2 3 6 7 each lie within 8 frames of the data: one 16-byte load per four lanes, the pairs
// picked out by a byte shuffle. The window starts at the group's lowest frame (the first moving
// forward, the last moving backward) and may reach up to 7 frames past the run's highest frame:
// the caller makes sure that frame is at most the loop end, which 8 spare frames follow. Returns
// the frames mixed.
template <bool FORWARD, bool LINEAR>
__attribute__((target("avx2"))) static int32_t mix_slow_groups_avx2(float* out, int32_t count, const int16_t* data,
                                                                    uint64_t position, uint64_t stride,
                                                                    EightGains* gains)
{
    const int64_t s = static_cast<int64_t>(stride);
    __m256i low = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<int64_t>(position)),
                                   _mm256_setr_epi64x(0, s, 2 * s, 3 * s));  // frames 0 1 | 2 3
    __m256i high = _mm256_add_epi64(low, _mm256_set1_epi64x(4 * s));  // frames 4 5 | 6 7
    const __m256i step = _mm256_set1_epi64x(8 * s);
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4,
                                            4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i pair_bytes = _mm256_set1_epi32(0x03020100);
    const uint64_t first = FORWARD ? 0 : 5 * stride;  // the lowest of frames 0 1 4 5
    const uint64_t second = FORWARD ? 2 * stride : 7 * stride;  // the lowest of frames 2 3 6 7
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const int16_t* w0 = data + static_cast<uint32_t>((position + first) >> 32);
        const int16_t* w1 = data + static_cast<uint32_t>((position + second) >> 32);
        const __m256i window =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w0))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w1)), 1);
        const __m256 l = _mm256_castsi256_ps(low);
        const __m256 h = _mm256_castsi256_ps(high);
        const __m256i index = _mm256_castps_si256(_mm256_shuffle_ps(l, h, 0xDD));
        const __m256i frac = _mm256_castps_si256(_mm256_shuffle_ps(l, h, 0x88));
        const __m256i offset = _mm256_sub_epi32(index, _mm256_shuffle_epi32(index, FORWARD ? 0x00 : 0xFF));
        const __m256i control =
            _mm256_add_epi8(_mm256_shuffle_epi8(_mm256_add_epi32(offset, offset), spread), pair_bytes);
        __m256 gains_low;
        __m256 gains_high;
        next_gains<LINEAR>(gains, &gains_low, &gains_high);
        add_eight(out + 2 * k, interpolate_avx2(_mm256_shuffle_epi8(window, control), frac), gains_low,
                  gains_high);
        low = _mm256_add_epi64(low, step);
        high = _mm256_add_epi64(high, step);
        position += 8 * stride;
    }
    return k;
}

// The run eight frames at a time through AVX2 lanes, the last up to seven under masks (the
// positions past the run repeat its last one, so every read stays inside the run).
template <bool LINEAR>
__attribute__((target("avx2"))) static void mix_run_avx2(float* out, int32_t count, const int16_t* data,
                                                         uint32_t loop_end, uint64_t position, uint64_t stride,
                                                         const RunGains& g)
{
    EightGains gains{_mm256_setr_ps(g.gl, g.gr, g.gl, g.gr, g.gl, g.gr, g.gl, g.gr),
                     _mm256_setr_ps(g.rl, g.rr, g.rl, g.rr, g.rl, g.rr, g.rl, g.rr),
                     _mm256_setr_ps(0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f, 3.0f, 3.0f),
                     _mm256_setr_ps(4.0f, 4.0f, 5.0f, 5.0f, 6.0f, 6.0f, 7.0f, 7.0f)};
    int32_t k = 0;
    const bool forward = (stride >> 63) == 0;
    const uint64_t highest = forward ? position + static_cast<uint64_t>(count - 1) * stride : position;
    if (5 * (forward ? stride : uint64_t{0} - stride) < (uint64_t{6} << 32) && (highest >> 32) <= loop_end) {
        k = forward ? mix_slow_groups_avx2<true, LINEAR>(out, count, data, position, stride, &gains)
                    : mix_slow_groups_avx2<false, LINEAR>(out, count, data, position, stride, &gains);
        position += static_cast<uint64_t>(k) * stride;
    }
    // The fractions of frames 0 1 4 5 | 2 3 6 7 (lane products wrap as the positions do).
    const __m256i f = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(stride)));
    __m256i frac = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(position))),
                                    _mm256_mullo_epi32(f, _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7)));
    const __m256i frac_step = _mm256_slli_epi32(f, 3);
    uint64_t p[8];
    __m256 gains_low;
    __m256 gains_high;
    for (; k + 8 <= count; k += 8) {
        p[0] = position;
        for (int32_t j = 1; j < 8; ++j) {
            p[j] = p[j - 1] + stride;
        }
        next_gains<LINEAR>(&gains, &gains_low, &gains_high);
        add_eight(out + 2 * k, eight_values(data, p, frac), gains_low, gains_high);
        frac = _mm256_add_epi32(frac, frac_step);
        position = p[7] + stride;
    }
    const int32_t left = count - k;
    if (left <= 0) {
        return;
    }
    p[0] = position;
    for (int32_t j = 1; j < 8; ++j) {
        p[j] = j < left ? p[j - 1] + stride : p[j - 1];
    }
    const __m256 v = eight_values(data, p, frac);
    next_gains<LINEAR>(&gains, &gains_low, &gains_high);
    if ((count & 1) != 0) {
        const __m256 last = _mm256_setr_ps(g.cl, g.cr, g.cl, g.cr, g.cl, g.cr, g.cl, g.cr);
        const int32_t* odd = ODD_FRAME_FLOATS + 18 - 2 * left;
        gains_low = _mm256_blendv_ps(gains_low, last, _mm256_loadu_ps(reinterpret_cast<const float*>(odd)));
        gains_high = _mm256_blendv_ps(gains_high, last, _mm256_loadu_ps(reinterpret_cast<const float*>(odd + 8)));
    }
    const __m256i mask_low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(TAIL_FLOATS + 16 - 2 * left));
    const __m256i mask_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(TAIL_FLOATS + 24 - 2 * left));
    float* o = out + 2 * k;
    _mm256_maskstore_ps(o, mask_low, _mm256_add_ps(_mm256_maskload_ps(o, mask_low),
                                                  _mm256_mul_ps(_mm256_unpacklo_ps(v, v), gains_low)));
    _mm256_maskstore_ps(o + 8, mask_high, _mm256_add_ps(_mm256_maskload_ps(o + 8, mask_high),
                                                       _mm256_mul_ps(_mm256_unpackhi_ps(v, v), gains_high)));
}

// The loops in use for flat and linear ramp runs: AVX2 where the processor has it, else SSE2.
static RunMixer flat_mixer = processor_has_avx2() ? mix_run_avx2<false> : mix_run_sse2<false>;
static RunMixer linear_mixer = processor_has_avx2() ? mix_run_avx2<true> : mix_run_sse2<true>;

bool mixer_use_avx2(bool on)
{
    const bool use = on && processor_has_avx2();
    flat_mixer = use ? mix_run_avx2<false> : mix_run_sse2<false>;
    linear_mixer = use ? mix_run_avx2<true> : mix_run_sse2<true>;
    return use;
}
#else
static RunMixer flat_mixer = mix_run_sse2<false>;
static RunMixer linear_mixer = mix_run_sse2<true>;

bool mixer_use_avx2(bool)
{
    return false;
}
#endif

// Mixes a run through the lanes when it reads inside the data, else frame by frame.
template <bool LINEAR>
static void mix_run(RunMixer lanes, float* out, int32_t count, const int16_t* data, uint32_t loop_end,
                    uint64_t position, uint64_t stride, const RunGains& g)
{
    if (run_reads_inside(position, stride, count)) {
        lanes(out, count, data, loop_end, position, stride, g);
    } else {
        mix_run_plain<LINEAR>(out, count, data, loop_end, position, stride, g);
    }
}

// Whether a ramp side's gains g, g + s, (g + s) + s, ... for n frames after the first are exactly
// g + k x r, and which r. They are when every sum stays well inside the binade of g, whose grid
// has one spacing u, and s is no half-way multiple of u (no tie for the last bit to break): then
// each addition rounds to the same multiple m of u, which is r (0 when s is below half of u). Such
// a ramp mixes in the lanes like a flat run; k x r and g + k x r are exact too. Worked out on the
// bits: g = a x u with a in [2^23, 2^24), s = b x 2^-shift x u.
static bool linear_ramp(float g, float s, int32_t n, float* r)
{
    if (s == 0.0f) {
        *r = 0.0f;  // g stays g (never -0)
        return true;
    }
    uint32_t gb;
    uint32_t sb;
    std::memcpy(&gb, &g, 4);
    std::memcpy(&sb, &s, 4);
    const int32_t ge = static_cast<int32_t>(gb >> 23);  // g > 0: no sign bit
    const int32_t se = static_cast<int32_t>((sb >> 23) & 0xFF);
    if (ge < 32 || ge > 254 || se == 0 || se > ge || n > 4096) {
        return false;
    }
    const int64_t a = (gb & 0x7FFFFF) | 0x800000;
    const int64_t b = (sb & 0x7FFFFF) | 0x800000;
    const int32_t shift = ge - se;
    int64_t m = 0;
    if (shift == 0) {
        m = b;
    } else if (shift < 26) {
        const int64_t rest = b & ((int64_t{1} << shift) - 1);
        const int64_t half = int64_t{1} << (shift - 1);
        if (rest == half) {
            return false;
        }
        m = (b >> shift) + (rest > half ? 1 : 0);
    }
    if ((sb >> 31) != 0) {
        m = -m;
    }
    const int64_t last = a + n * m;
    if (std::min(a, last) < (int64_t{1} << 23) + 1 || std::max(a, last) > (int64_t{1} << 24) - 2) {
        return false;
    }
    const uint32_t ub = static_cast<uint32_t>(ge - 23) << 23;
    float u;
    std::memcpy(&u, &ub, 4);
    *r = static_cast<float>(m) * u;
    return true;
}

// Mixes n frames at the running ramp's gains, which move by the voice's steps after every frame
// (one float addition per frame and side, in order: this chain, not the lanes, bounds the speed).
static void mix_ramp(float* out, int32_t n, const int16_t* data, uint64_t position, uint64_t stride,
                     float* gain_left, float* gain_right, float step_left, float step_right)
{
    int32_t k = 0;
    __m128 gain = _mm_setr_ps(*gain_left, *gain_right, 0.0f, 0.0f);
    if (n > 0 && run_reads_inside(position, stride, n)) {
        __m128i frac = four_fractions(position, stride);
        const __m128i frac_step = _mm_set1_epi32(static_cast<int32_t>(4 * static_cast<uint32_t>(stride)));
        const __m128 steps = _mm_setr_ps(step_left, step_right, 0.0f, 0.0f);
        for (; k + 4 <= n; k += 4) {
            const __m128 v = four_values(data, position, stride, frac);
            const __m128 g1 = _mm_add_ps(gain, steps);
            const __m128 g2 = _mm_add_ps(g1, steps);
            const __m128 g3 = _mm_add_ps(g2, steps);
            float* o = out + 2 * k;
            const __m128 lo = _mm_mul_ps(_mm_unpacklo_ps(v, v), _mm_movelh_ps(gain, g1));
            const __m128 hi = _mm_mul_ps(_mm_unpackhi_ps(v, v), _mm_movelh_ps(g2, g3));
            _mm_storeu_ps(o, _mm_add_ps(_mm_loadu_ps(o), lo));
            _mm_storeu_ps(o + 4, _mm_add_ps(_mm_loadu_ps(o + 4), hi));
            gain = _mm_add_ps(g3, steps);
            frac = _mm_add_epi32(frac, frac_step);
            position += 4 * stride;
        }
    }
    float cl = _mm_cvtss_f32(gain);
    float cr = _mm_cvtss_f32(_mm_shuffle_ps(gain, gain, 1));
    for (; k < n; ++k) {
        const float v = sample_at(data, position);
        out[2 * k] += v * cl;
        out[2 * k + 1] += v * cr;
        cl += step_left;
        cr += step_right;
        position += stride;
    }
    *gain_left = cl;
    *gain_right = cr;
}

// Mixes n frames without a ramp: pairs at the target gains; an odd last frame takes the level
// gains.
static void mix_flat(float* out, int32_t n, const int16_t* data, uint32_t loop_end, uint64_t position,
                     uint64_t stride, float gl, float gr, float cl, float cr)
{
    // A silent frame adds nothing to any sum (the buffer never holds -0): only the position moves.
    const bool odd = (n & 1) != 0;
    const RunGains gains{gl, gr, 0.0f, 0.0f, cl, cr};
    if (gl == 0.0f && gr == 0.0f) {
        if (odd && (cl != 0.0f || cr != 0.0f)) {
            mix_run_plain<false>(out + 2 * (n - 1), 1, data, loop_end,
                                 position + static_cast<uint64_t>(n - 1) * stride, stride, {cl, cr, 0, 0, cl, cr});
        }
        return;
    }
    const int32_t count = odd && cl == 0.0f && cr == 0.0f ? n - 1 : n;
    if (count > 0) {
        mix_run<false>(flat_mixer, out, count, data, loop_end, position, stride, gains);
    }
}

// Starts a ramp towards the voice's targets unless the running one still heads for them.
static void begin_ramp(MixVoice* v)
{
    if (v->ramp_frames != 0 && v->left_volume == v->ramp_goal_left && v->right_volume == v->ramp_goal_right) {
        return;
    }
    v->ramp_goal_left = v->left_volume;
    v->ramp_goal_right = v->right_volume;
    const int32_t dl = v->left_volume - v->level_left / 256;
    const int32_t dr = v->right_volume - v->level_right / 256;
    const float unit = VOLUME_UNIT[v->fine_volume != 0];
    int32_t length = ramp_length;
    float inverse = inv_ramp_length;
    if (v->quick_ramp == 1) {
        length = quick_ramp_length;
        inverse = inv_quick_ramp_length;
    } else if (v->quick_ramp == 2) {
        length = v->ramp_span < 1 ? 1 : v->ramp_span;
        inverse = 1.0f / static_cast<float>(length);
    }
    v->step_left = dl != 0 ? static_cast<float>(dl) * unit * inverse : 0.0f;
    v->step_right = dr != 0 ? static_cast<float>(dr) * unit * inverse : 0.0f;
    v->ramp_frames = (dl != 0 || dr != 0) ? length : 0;
}

// Reflects a ping-pong position at the loop ends until it no longer lies beyond the far end, in
// constant time. Reflecting at the end E and then at the start L moves a forward position back by
// twice the loop length W, so after j reflections the position is one of two arithmetic sequences:
// forward from p, p1 = 2E - p - 1 (backward), then p - W (forward), p1 + W (backward), ...; backward
// from p, q1 = 2L - p - 1 (forward), then p + W (backward), q1 - W (forward), ... The first term
// of either sequence that lies inside ends the reflections, as it would one reflection at a time.
static int64_t reflect(int64_t position, int32_t* direction, int64_t loop_start, int64_t loop_end)
{
    const int64_t twice = 2 * (loop_end - loop_start);
    if (*direction == 1) {
        const int64_t first = 2 * loop_end - position - 1;  // after 1 reflection, moving backward
        // Backward terms first + k x twice (reflection 2k + 1) end once at or above the start.
        const int64_t k_back = first >= loop_start ? 0 : (loop_start - first + twice - 1) / twice;
        // Forward terms position - k x twice (reflection 2k, k >= 1) end once below the end.
        const int64_t k_forward = position < loop_end ? 1 : (position - loop_end) / twice + 1;
        if (2 * k_back + 1 < 2 * k_forward) {
            *direction = 2;
            return first + k_back * twice;
        }
        return position - k_forward * twice;
    }
    const int64_t first = 2 * loop_start - position - 1;  // after 1 reflection, moving forward
    // Forward terms first - k x twice (reflection 2k + 1) end once below the end.
    const int64_t k_forward = first < loop_end ? 0 : (first - loop_end) / twice + 1;
    // Backward terms position + k x twice (reflection 2k, k >= 1) end once at or above the start.
    const int64_t k_back = position >= loop_start ? 1 : (loop_start - position + twice - 1) / twice;
    if (2 * k_forward + 1 < 2 * k_back) {
        *direction = 1;
        return first - k_forward * twice;
    }
    return position + k_back * twice;
}

// Mixes one active voice over the whole output in runs cut at loop boundaries and ramp ends.
static void mix_voice(MixVoice* v, float* out, int32_t frames)
{
    const Sample* sample = v->sample;
    const int16_t* data = sample->data;
    const uint32_t loop_start = sample->loop_start;
    const uint32_t loop_length = sample->loop_length;
    const uint32_t loop_end = loop_start + loop_length;
    const uint64_t speed = (uint64_t{v->speed_int} << 32) | v->speed_frac;
    uint64_t position = (uint64_t{v->position_int} << 32) | v->position_frac;
    int32_t remaining = frames;
    // Only a ping-pong loop turns a voice back; any other moves forward, whatever its record says.
    if ((sample->loop_mode & LOOP_PINGPONG) == 0) {
        v->direction = 1;
    }

    while (remaining > 0) {
        int32_t n = remaining;
        bool at_boundary = false;
        const uint64_t distance = v->direction == 1 ? (uint64_t{loop_end} << 32) - position
                                                    : position - (uint64_t{loop_start} << 32);
        // The rounded count may overshoot: a run must never read a frame at or past the boundary,
        // nor end there unwrapped, so the exact count stands where it comes first.
        const uint64_t step = v->direction == 1 ? speed : uint64_t{0} - speed;
        int64_t steps = steps_to_boundary(distance, speed);
        const int64_t exact = exact_steps(position, step & POSITION_BIT_MASK, v->direction == 1, loop_start, loop_end);
        if (exact >= 0 && (steps < 0 || exact < steps)) {
            steps = exact;
        }
        if (steps >= 0 && steps <= n) {
            n = static_cast<int32_t>(steps);
            at_boundary = true;
        }

        begin_ramp(v);
        const bool ramping = v->ramp_frames > 0;
        bool cut_by_ramp = false;
        if (ramping && v->ramp_frames < n) {
            n = v->ramp_frames;
            cut_by_ramp = true;
        }

        const float unit = VOLUME_UNIT[v->fine_volume != 0];
        const float gl = static_cast<float>(v->left_volume) * unit;
        const float gr = static_cast<float>(v->right_volume) * unit;
        float cl = static_cast<float>(v->level_left) * INV_256 * unit;
        float cr = static_cast<float>(v->level_right) * INV_256 * unit;
        // Frame k of the run is read at base + k x stride: the first position with its lowest bit
        // cleared and then set from the step has the first frame's integer part and weight, and
        // base + stride = (position with the bit cleared) + step, as the stepping gives.
        const uint64_t stride = step & POSITION_BIT_MASK;
        const uint64_t base = (position & POSITION_BIT_MASK) | (step & 1);
        if (n > 0) {
            position = base + static_cast<uint64_t>(n) * stride;
        }

        float rl;
        float rr;
        if (ramping && n > 0 && linear_ramp(cl, v->step_left, n, &rl) && linear_ramp(cr, v->step_right, n, &rr)) {
            const float last_l = cl + static_cast<float>(n - 1) * rl;
            const float last_r = cr + static_cast<float>(n - 1) * rr;
            mix_run<true>(linear_mixer, out, n, data, loop_end, base, stride, {cl, cr, rl, rr, last_l, last_r});
            cl += static_cast<float>(n) * rl;
            cr += static_cast<float>(n) * rr;
        } else if (ramping) {
            mix_ramp(out, n, data, base, stride, &cl, &cr, v->step_left, v->step_right);
        }
        if (ramping) {
            const float units = VOLUME_UNITS[v->fine_volume != 0];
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
        } else {
            mix_flat(out, n, data, loop_end, base, stride, gl, gr, cl, cr);
        }

        if (!at_boundary) {
            break;
        }
        if (sample->loop_mode & LOOP_FORWARD) {
            // At the boundary at least one loop length comes off, also when the run stopped a hair
            // short of the end; compared signed, so a loop from frame 0 leaves integer part -1.
            const int64_t whole = static_cast<int64_t>(position >> 32);
            const int64_t past = whole - loop_end;
            const int64_t times = past >= 0 ? past / loop_length + 1 : 1;
            const uint32_t wrapped = static_cast<uint32_t>(whole - times * loop_length);
            position = (uint64_t{wrapped} << 32) | (position & 0xFFFFFFFFu);
        } else if (sample->loop_mode & LOOP_PINGPONG) {
            position = static_cast<uint64_t>(reflect(static_cast<int64_t>(position), &v->direction,
                                                     int64_t{loop_start} << 32, int64_t{loop_end} << 32));
            // A run that stopped a hair short of the end reflects to a hair past it: it turns back
            // just below the end instead, where the frames it reads are still the sample's.
            if (static_cast<int64_t>(position) >= (int64_t{loop_end} << 32)) {
                position = (uint64_t{loop_end} << 32) - 1;
            }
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

void mix_voices(float* output, int32_t frames)
{
    if (frames < 1 || output == nullptr) {
        return;
    }
    for (int32_t s = 0; s < MIXED_VOICES; ++s) {
        if (voices[s].sample != nullptr) {
            mix_voice(&voices[s], output, frames);
        }
    }
}

// Four floats already within the 16-bit range to the nearest integers, ties to even. wasm has the
// rounding as one instruction, where its SSE2 conversion goes lane by lane through lrint.
static inline __m128i round_in_range(__m128 v)
{
#ifdef __wasm_simd128__
    return reinterpret_cast<__m128i>(wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(reinterpret_cast<v128_t>(v))));
#else
    return _mm_cvtps_epi32(v);
#endif
}

// Clamping before rounding gives the same value as rounding before clamping, since the bounds are
// integers; the conversion rounds ties to even like nearbyint.
void clip_to_pcm16(int16_t* destination, const float* source, int32_t frames)
{
    if (frames < 1 || destination == nullptr || source == nullptr) {
        return;
    }
    const int32_t count = 2 * frames;
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    int32_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + k), low), high);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + k + 4), low), high);
        const __m128i packed = _mm_packs_epi32(round_in_range(a), round_in_range(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + k), packed);
    }
    for (; k < count; ++k) {
        const float r = std::nearbyint(source[k]);
        if (r > 32767.0f) {
            destination[k] = 32767;
        } else if (r >= -32768.0f) {
            destination[k] = static_cast<int16_t>(r);
        } else {
            destination[k] = -32768;
        }
    }
}
