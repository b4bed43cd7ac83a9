// module_file.cpp -- a module file read whole into memory.
#include "common/module_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

bool read_module_file(const std::string& path, std::vector<uint8_t>& file_bytes, std::string& message)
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
        if (file_bytes.size() + got > LARGEST_MODULE_FILE) {
            std::fclose(file);
            std::vector<uint8_t>().swap(file_bytes);
            message = too_large;
            return false;
        }
        file_bytes.insert(file_bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    const int saved = errno;
    std::fclose(file);
    if (failed) {
        std::vector<uint8_t>().swap(file_bytes);
        message = "cannot read '" + path + "': " + std::strerror(saved);
        return false;
    }
    return true;
}
