// show_kit.cpp -- the show's kit: the built-in one, or the one found attached to the program.
#include "data/show_kit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/embedded.h"

namespace {

Kit kit = {};
int32_t kit_loaded = 0;

// The largest kit file: all the content stored, with the zlib stream's own overhead.
constexpr uint64_t KIT_FILE_MAX = static_cast<uint64_t>(KIT_CONTENT_MAX) + KIT_CONTENT_MAX / 64 + 4096;

int32_t fail(std::FILE* file, char* message, size_t message_size, const char* path, const char* text)
{
    if (file) std::fclose(file);
    if (message_size == 0) return -1;
    message[0] = 0;
    append_message(message, message_size, path);
    append_message(message, message_size, ": ");
    append_message(message, message_size, text);
    return -1;
}

}  // namespace

int32_t load_attached_kit(const char* path, char* message, size_t message_size)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return fail(nullptr, message, message_size, path, "cannot be read");
    uint8_t head[sizeof(KIT_MAGIC)] = {};
    uint8_t tail[KIT_TRAILER_SIZE] = {};
    // The file's first bytes and its last (a bare kit file, or a program with a trailer).
    const bool read = std::fread(head, 1, sizeof(head), file) == sizeof(head) && std::fseek(file, 0, SEEK_END) == 0;
    const long end = read ? std::ftell(file) : -1;
    const uint64_t file_size = end < 0 ? 0 : static_cast<uint64_t>(end);
    uint64_t offset = 0;
    uint32_t length = file_size > KIT_FILE_MAX ? 0xFFFFFFFFu : static_cast<uint32_t>(file_size);
    int32_t found = 1;
    if (std::memcmp(head, KIT_MAGIC, sizeof(KIT_MAGIC)) != 0) {
        found = file_size >= static_cast<uint64_t>(KIT_TRAILER_SIZE) &&
                        std::fseek(file, static_cast<long>(file_size - KIT_TRAILER_SIZE), SEEK_SET) == 0 &&
                        std::fread(tail, 1, sizeof(tail), file) == sizeof(tail)
                    ? find_attached_kit(tail, file_size, &offset, &length)
                    : 0;
        if (found == 0) {
            std::fclose(file);
            return 0;
        }
    }
    if (found < 0 || length > KIT_FILE_MAX)
        return fail(file, message, message_size, path, "kit refused: bad length");
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(length));
    if (!bytes) return fail(file, message, message_size, path, "kit refused: no memory");
    const bool whole = std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
                       std::fread(bytes, 1, length, file) == length;
    std::fclose(file);
    const int32_t taken = whole ? load_kit_bytes(bytes, length, path, message, message_size)
                                : fail(nullptr, message, message_size, path, "cannot be read");
    std::free(bytes);
    return taken;
}

int32_t load_kit_bytes(const uint8_t* bytes, size_t size, const char* name, char* message, size_t message_size)
{
    Kit read = {};
    char why[160];
    if (!read_kit(bytes, size, &read, why, sizeof(why))) return fail(nullptr, message, message_size, name, why);
    // A kit without colours keeps the built-in kit's.
    const Kit& before = show_kit();
    if (!read.has_colours && before.has_colours) {
        read.has_colours = 1;
        std::memcpy(read.colours, before.colours, sizeof(read.colours));
    }
    release_kit(&kit);
    kit = read;
    kit_loaded = 1;
    return 1;
}

const Kit& show_kit()
{
    if (!kit_loaded) {
        kit_loaded = 1;
        char why[160];
        if (built_in_kit_size() > 0)
            read_kit(built_in_kit(), static_cast<size_t>(built_in_kit_size()), &kit, why, sizeof(why));
    }
    return kit;
}

void forget_attached_kit()
{
    release_kit(&kit);
    kit_loaded = 0;
}

const uint8_t* embedded_module()
{
    return show_kit().module;
}

int32_t embedded_module_size()
{
    return show_kit().module_size;
}

const uint8_t* embedded_picture()
{
    return show_kit().logo;
}

int32_t show_line_count()
{
    return show_kit().show_line_count;
}

const char* show_line_text(int32_t index)
{
    return index < show_kit().show_line_count ? show_kit().show_lines[index] : "";
}

int32_t credit_line_count()
{
    return show_kit().credit_line_count;
}

const char* credit_line_text(int32_t index)
{
    return index < show_kit().credit_line_count ? show_kit().credit_lines[index] : "";
}

const KitColours& kit_colours()
{
    static KitColours colours;
    const Kit& k = show_kit();
    uint32_t* fields[KIT_COLOUR_COUNT] = {&colours.presentation, &colours.credits, &colours.left_lens, &colours.right_lens};
    for (int32_t i = 0; i < KIT_COLOUR_COUNT; ++i)
        *fields[i] = static_cast<uint32_t>(k.colours[i][0]) << 16 | static_cast<uint32_t>(k.colours[i][1]) << 8 |
                     k.colours[i][2];
    return colours;
}

const char* window_title()
{
    return show_kit().title;
}
