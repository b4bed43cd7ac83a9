// fuzz_entry.cpp -- libFuzzer's entry, built once per target with FUZZ_TARGET naming its body.
#include "support/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FUZZ_TARGET(data, size);
}
