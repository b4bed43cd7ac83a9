// processor.h -- what the processor can run: whether it and the system have AVX2 (x86 only).
#pragma once

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(__EMSCRIPTEN__)
#include <cpuid.h>
#include <cstdint>

// Whether the processor has AVX2 and the system saves the 256-bit registers on a switch: CPUID
// leaf 1 for AVX and the system's XSAVE, XCR0 for the saved SSE and AVX state, leaf 7 for AVX2.
// Read straight from CPUID, so the program carries none of the compiler's library for it.
inline bool processor_has_avx2()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    constexpr unsigned OSXSAVE = 1u << 27, AVX = 1u << 28;
    if ((c & (OSXSAVE | AVX)) != (OSXSAVE | AVX)) return false;
    uint32_t xcr0_low = 0, xcr0_high = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    constexpr uint32_t SSE_AND_AVX_STATE = 6;
    if ((xcr0_low & SSE_AND_AVX_STATE) != SSE_AND_AVX_STATE) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    constexpr unsigned AVX2 = 1u << 5;
    return (b & AVX2) != 0;
}
#endif
