// nearest.h -- floats and doubles to the nearest 32-bit integer, halves to even, as the x86
// conversions give them: a value out of range (or NaN) gives 0x80000000.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "fx/inline.h"

// wasm rounds in one instruction and converts in another, where emscripten's versions of the SSE2
// conversions go value by value through lrint.
#if defined(__wasm_simd128__)
inline int32_t nearest_int(float value)
{
    const float r = __builtin_rintf(value);
    return __builtin_fabsf(r) < 2147483648.0f ? static_cast<int32_t>(r) : INT32_MIN;
}

inline int32_t nearest_int(double value)
{
    const double r = __builtin_rint(value);
    return __builtin_fabs(r) < 2147483648.0 ? static_cast<int32_t>(r) : INT32_MIN;
}
#elif defined(__SSE2__)
inline int32_t nearest_int(float value)
{
    return _mm_cvtss_si32(_mm_set_ss(value));
}

inline int32_t nearest_int(double value)
{
    return _mm_cvtsd_si32(_mm_set_sd(value));
}
#else
inline int32_t nearest_int(float value)
{
    return static_cast<int32_t>(std::lrintf(value));
}

inline int32_t nearest_int(double value)
{
    return static_cast<int32_t>(std::lrint(value));
}
#endif

#if defined(__SSE2__)
// Four floats at once.
FX_INLINE __m128i nearest_epi32(__m128 value)
{
#if defined(__wasm_simd128__)
    const v128_t r = wasm_f32x4_nearest(reinterpret_cast<v128_t>(value));
    const v128_t inside = wasm_v128_and(wasm_f32x4_ge(r, wasm_f32x4_splat(-2147483648.0f)),
                                        wasm_f32x4_lt(r, wasm_f32x4_splat(2147483648.0f)));
    return reinterpret_cast<__m128i>(wasm_v128_bitselect(wasm_i32x4_trunc_sat_f32x4(r), wasm_i32x4_splat(INT32_MIN), inside));
#else
    return _mm_cvtps_epi32(value);
#endif
}

// Two doubles, in the low lanes (the high ones 0).
inline __m128i nearest_pd_epi32(__m128d value)
{
#if defined(__wasm_simd128__)
    const v128_t r = wasm_f64x2_nearest(reinterpret_cast<v128_t>(value));
    const v128_t inside = wasm_v128_and(wasm_f64x2_ge(r, wasm_f64x2_splat(-2147483648.0)),
                                        wasm_f64x2_lt(r, wasm_f64x2_splat(2147483648.0)));
    const v128_t keep = wasm_i32x4_shuffle(inside, wasm_i32x4_splat(-1), 0, 2, 4, 5);
    return reinterpret_cast<__m128i>(wasm_v128_bitselect(wasm_i32x4_trunc_sat_f64x2_zero(r), wasm_i32x4_splat(INT32_MIN), keep));
#else
    return _mm_cvtpd_epi32(value);
#endif
}
#endif
