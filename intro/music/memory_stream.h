// memory_stream.h -- a read-only cursor over bytes in memory: what every loader reads a module
// through, in the program (its embedded module), the tools (a file read whole) and the tests.
#pragma once

#include <cstdint>

struct MemoryStream {
    int32_t size;  // bytes covered
    int32_t position;  // next byte to read, kept within 0..size
    const uint8_t* data;  // first byte (not owned)
    int32_t short_reads;  // reads that asked for more bytes than were left
};

// The stream over size bytes at data, at position 0; a negative size counts as 0.
MemoryStream memory_stream(const uint8_t* data, int32_t size);
// Copies up to length bytes from the position on and moves past them; the number copied.
int32_t stream_read(MemoryStream* stream, void* destination, int32_t length);
// Mode 0 absolute, 1 relative, 2 the end, others no move; the position stays within 0..size.
void stream_seek(MemoryStream* stream, int32_t offset, uint8_t mode);
int32_t stream_tell(const MemoryStream* stream);
