// inline.h -- FX_INLINE marks the small helpers inside the effects' pixel loops.
#pragma once

// The page is built for size, and there emcc turns off the inlining of every function the source
// does not force (the -O3 the effects are built with later on the command line leaves that off):
// each helper would be a call per pixel. Elsewhere the compiler decides as it always has.
#if defined(__EMSCRIPTEN__)
#define FX_INLINE inline __attribute__((always_inline))
#else
#define FX_INLINE inline
#endif

// FX_ROLLED before a loop keeps it a loop in the page, where its body is large once inlined.
#if defined(__EMSCRIPTEN__)
#define FX_ROLLED _Pragma("clang loop unroll(disable)")
#else
#define FX_ROLLED
#endif
