// entry_square_root.cpp -- square roots for the Windows program. The program is built without errno
// for mathematics, so every square root it takes is the processor's instruction, inlined; but the
// link-time optimiser still names sqrt and sqrtf when the linker picks the library's members, which
// pulls in the math library's own versions (with their error reporting, some 700 bytes) that nothing
// calls. These definitions stand in for them: the instruction alone, the same values.
#include <cmath>

extern "C" double sqrt(double value)
{
    return __builtin_sqrt(value);
}

extern "C" float sqrtf(float value)
{
    return __builtin_sqrtf(value);
}
