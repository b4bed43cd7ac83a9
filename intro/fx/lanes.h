// lanes.h -- which SIMD lanes the effects' inner loops run on: AVX2 where the processor has it, else SSE2.
#pragma once

// The AVX2 loops are built for x86 only, never for WebAssembly, where the SSE2 loops map onto wasm
// SIMD, nor where INTRO_NO_AVX2 leaves them out (the 32-bit Windows program, for its size). They
// keep nothing in locals that must be 32-byte aligned, which the stack of Windows does not give.
// Both lane sets give the same bits.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && !defined(__EMSCRIPTEN__) && \
    defined(__GNUC__) && !defined(INTRO_NO_AVX2)
#define FX_AVX2_LOOPS 1
#define FX_AVX2 __attribute__((target("avx2")))
#endif

// Whether the effects use their AVX2 loops; decided once at start-up from the processor.
bool fx_avx2_in_use();
// Picks the AVX2 loops if on and the build and the processor have them, else the SSE2 ones.
// Returns whether AVX2 is now in use. Only tests and benchmarks need this.
bool fx_use_avx2(bool on);
