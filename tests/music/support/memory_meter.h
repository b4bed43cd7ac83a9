// memory_meter.h -- counts the bytes the loader holds, through its replaceable allocator.
#pragma once

#include <cstdint>

// From now on the loader allocates through the meter, which starts at 0 bytes held.
void memory_meter_start();
// Back to the loader's own allocator.
void memory_meter_stop();
// The most bytes the loader held at once since memory_meter_start.
int64_t memory_meter_peak();
// The bytes it holds now.
int64_t memory_meter_held();

// The most a module of file_size bytes may make the player hold: 64 MiB + 8 x its size.
inline int64_t memory_bound(int64_t file_size)
{
    return (int64_t{64} << 20) + 8 * file_size;
}
