// memory_meter.cpp -- a counting allocator for the loader: each block carries its size in front.
#include "support/memory_meter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "music/song.h"

namespace {

// Counts the loader's memory by storing each block's payload size in front of it, so that the
// release can subtract the same amount from the pointer alone. The counters leave the prefix out,
// and they keep their last values after the meter is stopped.
constexpr size_t PREFIX = 16;  // keeps the blocks 16-byte aligned
int64_t held = 0;
int64_t peak = 0;

void* metered_alloc(size_t count, size_t size)
{
    // Dividing keeps count * size + PREFIX from wrapping round to a small block.
    if (size != 0 && count > (SIZE_MAX - PREFIX) / size) {
        return nullptr;
    }
    const size_t bytes = count * size;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(1, bytes + PREFIX));
    if (!block) {
        return nullptr;
    }
    std::memcpy(block, &bytes, sizeof(bytes));
    held += static_cast<int64_t>(bytes);
    peak = held > peak ? held : peak;
    return block + PREFIX;
}

void metered_release(void* memory)
{
    uint8_t* block = static_cast<uint8_t*>(memory) - PREFIX;
    size_t bytes;
    std::memcpy(&bytes, block, sizeof(bytes));
    held -= static_cast<int64_t>(bytes);
    std::free(block);
}

}  // namespace

void memory_meter_start()
{
    held = 0;
    peak = 0;
    set_song_memory(metered_alloc, metered_release);
}

void memory_meter_stop()
{
    // Metered blocks begin 16 bytes into their calloc block, so only metered_release can free
    // them: free songs first.
    set_song_memory(nullptr, nullptr);
}

int64_t memory_meter_peak()
{
    return peak;
}

int64_t memory_meter_held()
{
    return held;
}
