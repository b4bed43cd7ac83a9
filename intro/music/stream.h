// stream.h -- the memory stream over the embedded module, the process-wide table of five stream
// callbacks, and the loader-side file handle that forwards to them. Main thread, start-up only.
#pragma once

#include <cstdint>

// A read-only cursor over the embedded module; one per open.
struct MemoryStream {
    int32_t size;  // bytes covered: the embedded module's length
    int32_t position;  // next byte to read, kept within 0..size
    const uint8_t* data;  // first byte of the module (not owned)
};

using StreamOpenFn = void* (*)(const char* name);
using StreamCloseFn = void (*)(void* handle);
using StreamReadFn = int32_t (*)(void* destination, int32_t length, void* handle);
using StreamSeekFn = void (*)(void* handle, int32_t offset, uint8_t mode);
using StreamTellFn = int32_t (*)(void* handle);

// Either all five are set or all five are null.
struct StreamCallbacks {
    StreamOpenFn open;
    StreamCloseFn close;
    StreamReadFn read;
    StreamSeekFn seek;
    StreamTellFn tell;
};

// The loader's handle: the stream handle the registered open returned.
struct SongFile {
    void* handle;
};

// The memory stream's five functions.
void* stream_open(const char* name);
void stream_close(void* stream);
int32_t stream_read(void* destination, int32_t length, void* stream);
void stream_seek(void* stream, int32_t offset, uint8_t mode);
int32_t stream_tell(void* stream);

// Stores all five, or clears the table when any one is null.
void register_stream_callbacks(StreamOpenFn open, StreamCloseFn close, StreamReadFn read, StreamSeekFn seek,
                               StreamTellFn tell);
// The registered table (all null before registration).
const StreamCallbacks& stream_callbacks();

SongFile* song_file_open(const char* name);
void song_file_close(SongFile* file);
int32_t song_file_read(void* destination, int32_t length, SongFile* file);
void song_file_seek(SongFile* file, int32_t offset, uint8_t mode);
int32_t song_file_tell(SongFile* file);
