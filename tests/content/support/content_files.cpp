// content_files.cpp -- file reading and module loading for the content tests.
#include "support/content_files.h"

#include <fstream>
#include <iterator>

#include "music/song.h"

namespace {

SongLoadError last_error = SONG_LOAD_OK;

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
    return load_song(bytes.data(), static_cast<int32_t>(bytes.size()), &last_error);
}

SongLoadError module_load_error()
{
    return last_error;
}
