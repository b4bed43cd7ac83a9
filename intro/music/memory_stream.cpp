// memory_stream.cpp -- the read-only cursor over bytes in memory.
#include "music/memory_stream.h"

#include <cstring>

MemoryStream memory_stream(const uint8_t* data, int32_t size)
{
    return {size < 0 ? 0 : size, 0, data, 0};
}

// A read at the end copies nothing.
int32_t stream_read(MemoryStream* stream, void* destination, int32_t length)
{
    if (length < 0) {
        length = 0;
    }
    if (static_cast<int64_t>(stream->position) + length > stream->size) {
        stream->short_reads += 1;
    }
    if (static_cast<int64_t>(stream->position) + length >= stream->size) {
        length = stream->size - stream->position;
    }
    if (length > 0) {
        std::memcpy(destination, stream->data + stream->position, static_cast<size_t>(length));
    }
    stream->position += length;
    return length;
}

void stream_seek(MemoryStream* stream, int32_t offset, uint8_t mode)
{
    int64_t position = stream->position;
    if (mode == 0) {
        position = offset;
    } else if (mode == 1) {
        position += offset;
    } else if (mode == 2) {
        position = stream->size;
    }
    if (position > stream->size) {
        position = stream->size;
    }
    if (position < 0) {
        position = 0;
    }
    stream->position = static_cast<int32_t>(position);
}

int32_t stream_tell(const MemoryStream* stream)
{
    return stream->position;
}
