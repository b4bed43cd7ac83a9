// file_stream.cpp -- a module file read once, and the stream callbacks over its bytes.
#include "common/file_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "music/stream.h"

namespace {

// Holds one module file in memory and serves it through open, close, read, seek and tell
// callbacks. read_module_file fills the one shared buffer, use_module_file_stream registers the
// callbacks, and each opened handle carries just its own position into that buffer. The bytes must
// therefore stay in place while a handle is being read; release_module_file empties them. The size
// limit enforced while reading is what lets the callbacks keep their positions in 32 bits.
std::vector<uint8_t> file_bytes;

// A cursor over file_bytes; like the memory stream, it ignores the name it is opened with.
struct FileStream {
    int32_t position;
};

void* file_stream_open(const char*)
{
    return new FileStream{0};
}

void file_stream_close(void* handle)
{
    delete static_cast<FileStream*>(handle);
}

int32_t file_stream_read(void* destination, int32_t length, void* handle)
{
    auto* stream = static_cast<FileStream*>(handle);
    const int32_t size = static_cast<int32_t>(file_bytes.size());
    // Cut to what is left: with 10 bytes held and the position at 8, a request for 4 returns 2 and
    // the next one returns 0.
    if (length > size - stream->position)
        length = size - stream->position;
    if (length <= 0)
        return 0;  // also for an empty file, whose bytes have no address to copy from
    std::memcpy(destination, file_bytes.data() + stream->position, static_cast<size_t>(length));
    stream->position += length;
    return length;
}

// Mode 0 absolute, 1 relative, 2 the end, others no move; the position stays within the bytes.
void file_stream_seek(void* handle, int32_t offset, uint8_t mode)
{
    auto* stream = static_cast<FileStream*>(handle);
    // Worked out in 64 bits, so that a large relative offset cannot overflow before it is clamped.
    const int64_t size = static_cast<int64_t>(file_bytes.size());
    int64_t position = stream->position;
    if (mode == 0)
        position = offset;
    else if (mode == 1)
        position += offset;
    else if (mode == 2)
        position = size;
    if (position < 0)
        position = 0;
    if (position > size)
        position = size;
    stream->position = static_cast<int32_t>(position);
}

int32_t file_stream_tell(void* handle)
{
    return static_cast<FileStream*>(handle)->position;
}

}  // namespace

bool read_module_file(const std::string& path, std::string& message)
{
    namespace fs = std::filesystem;
    file_bytes.clear();
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) {
        message = "cannot read '" + path + "': " + error.message();
        return false;
    }
    if (fs::is_directory(status)) {
        message = "cannot read '" + path + "': it is a directory";
        return false;
    }
    if (!fs::is_regular_file(status)) {
        message = "cannot read '" + path + "': not a regular file (a device, pipe or socket)";
        return false;
    }
    const std::string too_large = "'" + path + "' is larger than any XM module can be (2 GiB)";
    // A failure here does not stop the read: it only skips the early size check and the
    // reservation, and the loop below enforces the limit itself.
    const uintmax_t size = fs::file_size(path, error);
    if (!error && size > LARGEST_MODULE_FILE) {
        message = too_large;
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        message = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    file_bytes.reserve(error ? 0 : static_cast<size_t>(size));
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
        // Tested again for each chunk, since the file can have grown after its size was taken.
        if (file_bytes.size() + got > LARGEST_MODULE_FILE) {
            std::fclose(file);
            release_module_file();
            message = too_large;
            return false;
        }
        file_bytes.insert(file_bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    // Kept before fclose, which may change errno.
    const int saved = errno;
    std::fclose(file);
    if (failed) {
        release_module_file();
        message = "cannot read '" + path + "': " + std::strerror(saved);
        return false;
    }
    return true;
}

const std::vector<uint8_t>& module_file_bytes()
{
    return file_bytes;
}

void release_module_file()
{
    // Swapping with an empty vector gives the storage back, where clear() would keep the capacity.
    std::vector<uint8_t>().swap(file_bytes);
}

void use_module_file_stream()
{
    register_stream_callbacks(file_stream_open, file_stream_close, file_stream_read, file_stream_seek,
                              file_stream_tell);
}
