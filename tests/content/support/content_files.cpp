// content_files.cpp -- file reading and a byte-buffer stream for the content tests.
#include "support/content_files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "music/song.h"
#include "music/stream.h"

namespace {

// Feeds module bytes from memory to the real loader through stream callbacks, and reads files for
// the tests. load_module_bytes copies the bytes into one shared buffer, registers the callbacks
// and starts the load; opening ignores the name and rewinds that buffer. Since there is a single
// buffer and position, loads must not overlap.
struct BufferStream {
    std::vector<uint8_t> bytes;
    int32_t position = 0;
};

BufferStream buffer_stream;

void* buffer_open(const char*)
{
    buffer_stream.position = 0;
    return &buffer_stream;
}

void buffer_close(void*) {}

int32_t buffer_read(void* destination, int32_t length, void* handle)
{
    auto* stream = static_cast<BufferStream*>(handle);
    const int32_t left = static_cast<int32_t>(stream->bytes.size()) - stream->position;
    // A read past the end is cut short: 40 bytes asked with 10 left gives 10, and a negative
    // length gives 0.
    const int32_t count = std::max(0, std::min(length, left));
    if (count > 0) {
        std::memcpy(destination, stream->bytes.data() + stream->position, count);
    }
    stream->position += count;
    return count;
}

void buffer_seek(void* handle, int32_t offset, uint8_t mode)
{
    auto* stream = static_cast<BufferStream*>(handle);
    const int64_t base = mode == 1 ? stream->position : 0;
    // Summed in 64 bits so that it cannot overflow, then held between the start and the end.
    const int64_t target = std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(stream->bytes.size()));
    stream->position = static_cast<int32_t>(target);
}

int32_t buffer_tell(void* handle)
{
    return static_cast<BufferStream*>(handle)->position;
}

}  // namespace

std::string source_path(const char* relative)
{
    return std::string(INTRO_SOURCE_DIR) + "/" + relative;
}

std::vector<uint8_t> read_bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Song* load_module_bytes(const std::vector<uint8_t>& bytes)
{
    buffer_stream.bytes = bytes;
    register_stream_callbacks(buffer_open, buffer_close, buffer_read, buffer_seek, buffer_tell);
    return load_song("./music.xm");
}
