// stream.cpp -- the memory stream over the embedded module, the stream callback table and the
// loader-side file handle.
#include "music/stream.h"

#include <cstdlib>
#include <cstring>

#include "data/embedded.h"
#include "music/song.h"

static StreamCallbacks callbacks = {};

void* stream_open(const char*)
{
    MemoryStream* stream = static_cast<MemoryStream*>(std::calloc(1, sizeof(MemoryStream)));
    if (!stream) {
        return nullptr;
    }
    stream->size = embedded_module_size();
    stream->position = 0;
    stream->data = embedded_module();
    return stream;
}

void stream_close(void* stream)
{
    std::free(stream);
}

// Copies up to length bytes from the position on; a read at the end copies nothing.
int32_t stream_read(void* destination, int32_t length, void* handle)
{
    MemoryStream* stream = static_cast<MemoryStream*>(handle);
    if (length < 0) {
        length = 0;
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

// Mode 0 absolute, 1 relative, 2 the end, others no move; the position stays within 0..size.
void stream_seek(void* handle, int32_t offset, uint8_t mode)
{
    MemoryStream* stream = static_cast<MemoryStream*>(handle);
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

int32_t stream_tell(void* handle)
{
    return static_cast<MemoryStream*>(handle)->position;
}

void register_stream_callbacks(StreamOpenFn open, StreamCloseFn close, StreamReadFn read, StreamSeekFn seek,
                               StreamTellFn tell)
{
    if (open && close && read && seek && tell) {
        callbacks = {open, close, read, seek, tell};
    } else {
        callbacks = {};
    }
}

const StreamCallbacks& stream_callbacks()
{
    return callbacks;
}

// Opens name through the registered open; null when nothing is registered or the open fails.
SongFile* song_file_open(const char* name)
{
    if (!callbacks.open) {
        return nullptr;
    }
    SongFile* file = static_cast<SongFile*>(song_alloc(1, sizeof(SongFile)));
    if (!file) {
        return nullptr;
    }
    file->handle = callbacks.open(name);
    if (!file->handle) {
        song_release(file);
        return nullptr;
    }
    return file;
}

void song_file_close(SongFile* file)
{
    if (!file) {
        return;
    }
    callbacks.close(file->handle);
    song_release(file);
}

int32_t song_file_read(void* destination, int32_t length, SongFile* file)
{
    if (!file) {
        return 0;
    }
    return callbacks.read(destination, length, file->handle);
}

void song_file_seek(SongFile* file, int32_t offset, uint8_t mode)
{
    if (!file) {
        return;
    }
    callbacks.seek(file->handle, offset, mode);
}

int32_t song_file_tell(SongFile* file)
{
    if (!file) {
        return 0;
    }
    return callbacks.tell(file->handle);
}
