// kit_format.cpp -- reading a kit file: header, bounded inflation, checksum and parts.
#include "data/kit_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/font_data.h"
#include "data/kit_inflate.h"

namespace {

uint32_t read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int32_t refuse(Kit* kit, char* message, size_t message_size, const char* text)
{
    release_kit(kit);
    if (message_size) message[0] = 0;
    append_message(message, message_size, "kit refused: ");
    append_message(message, message_size, text);
    return 0;
}

bool printable(const uint8_t* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i)
        if (text[i] < 0x20 || text[i] > 0x7E) return false;
    return true;
}

// The space and the characters the stored font has a glyph for.
bool font_characters(const uint8_t* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        bool found = text[i] == ' ';
        for (int32_t g = 0; g < FONT_GLYPH_COUNT && !found; ++g) found = font_glyph_codes[g] == text[i];
        if (!found) return false;
    }
    return true;
}

}  // namespace

uint32_t kit_crc32(uint32_t crc, const uint8_t* data, size_t size)
{
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int32_t k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

int32_t read_kit(const uint8_t* data, size_t size, Kit* kit, char* message, size_t message_size)
{
    std::memset(kit, 0, sizeof(*kit));
    if (size < static_cast<size_t>(KIT_HEADER_SIZE) || std::memcmp(data, KIT_MAGIC, sizeof(KIT_MAGIC)) != 0)
        return refuse(kit, message, message_size, "not a kit file");
    const uint32_t version = static_cast<uint32_t>(data[8]) | static_cast<uint32_t>(data[9]) << 8;
    if (version != KIT_VERSION || data[10] != 0 || data[11] != 0)
        return refuse(kit, message, message_size, "another format version");
    const uint32_t packed = read32(data + 12);
    const uint32_t content_size = read32(data + 16);
    const uint32_t crc = read32(data + 20);
    if (packed > size - KIT_HEADER_SIZE || packed > 0x7FFFFFFFu)
        return refuse(kit, message, message_size, "truncated");
    if (packed < size - KIT_HEADER_SIZE)
        return refuse(kit, message, message_size, "bytes past its end");
    if (content_size == 0 || content_size > static_cast<uint32_t>(KIT_CONTENT_MAX))
        return refuse(kit, message, message_size, "too large a size stated");
    kit->content = static_cast<uint8_t*>(std::malloc(content_size + 1));
    if (!kit->content) return refuse(kit, message, message_size, "no memory");
    // Inflated into exactly the stated size: a stream that would give more is refused once it has.
    if (!kit_inflate(data + KIT_HEADER_SIZE, packed, kit->content, content_size))
        return refuse(kit, message, message_size, "damaged (bad data)");
    if (kit_crc32(0, kit->content, content_size) != crc)
        return refuse(kit, message, message_size, "damaged (bad checksum)");

    int32_t titles = 0, logos = 0, modules = 0, playbacks = 0;
    uint8_t* at = kit->content;
    uint8_t* end = kit->content + content_size;
    while (at < end) {
        if (end - at < 5) return refuse(kit, message, message_size, "damaged (a part is cut)");
        const uint8_t tag = at[0];
        const uint32_t length = read32(at + 1);
        uint8_t* body = at + 5;
        if (length > static_cast<uint32_t>(end - body))
            return refuse(kit, message, message_size, "damaged (a part runs past its end)");
        at = body + length;
        switch (tag) {
        case KIT_PART_TITLE:
            if (titles++ || length == 0 || length > static_cast<uint32_t>(KIT_TITLE_MAX) || !printable(body, length))
                return refuse(kit, message, message_size, "bad title");
            std::memcpy(kit->title, body, length);
            break;
        case KIT_PART_SHOW_LINE:
        case KIT_PART_CREDIT_LINE: {
            const bool show = tag == KIT_PART_SHOW_LINE;
            int32_t& count = show ? kit->show_line_count : kit->credit_line_count;
            if (count == (show ? KIT_SHOW_LINES_MAX : KIT_CREDIT_LINES_MAX))
                return refuse(kit, message, message_size, "too many lines");
            if (length == 0 || length > static_cast<uint32_t>(KIT_LINE_MAX) || !font_characters(body, length))
                return refuse(kit, message, message_size, "bad line");
            // The line is moved one byte back, over its length, to make room for its NUL.
            std::memmove(body - 1, body, length);
            body[length - 1] = 0;
            (show ? kit->show_lines : kit->credit_lines)[count++] = reinterpret_cast<const char*>(body - 1);
            break;
        }
        case KIT_PART_LOGO:
            if (logos++ || length != static_cast<uint32_t>(KIT_LOGO_SIZE))
                return refuse(kit, message, message_size, "bad logo");
            for (uint32_t i = 0; i < length; ++i)
                if (body[i] >= KIT_LOGO_LEVELS)
                    return refuse(kit, message, message_size, "bad logo");
            kit->logo = body;
            break;
        case KIT_PART_MODULE:
            if (modules++ || length == 0 || length > static_cast<uint32_t>(KIT_MODULE_MAX))
                return refuse(kit, message, message_size, "bad module");
            kit->module = body;
            kit->module_size = static_cast<int32_t>(length);
            break;
        case KIT_PART_PLAYBACK:
            if (playbacks++ || length != 1 || body[0] >= KIT_PLAYBACK_COUNT)
                return refuse(kit, message, message_size, "bad playback mode");
            kit->playback = body[0];
            break;
        case KIT_PART_COLOURS:
            if (kit->has_colours || length != KIT_COLOUR_COUNT * 3)
                return refuse(kit, message, message_size, "bad colours");
            kit->has_colours = 1;
            std::memcpy(kit->colours, body, length);
            break;
        default:
            return refuse(kit, message, message_size, "unknown part");
        }
    }
    if (!titles || !logos || !modules || !playbacks || !kit->show_line_count || !kit->credit_line_count)
        return refuse(kit, message, message_size, "a part is missing");
    if (message_size) message[0] = 0;
    return 1;
}

void append_message(char* message, size_t message_size, const char* text)
{
    size_t at = std::strlen(message);
    while (*text && at + 1 < message_size) message[at++] = *text++;
    if (at < message_size) message[at] = 0;
}

void release_kit(Kit* kit)
{
    std::free(kit->content);
    std::memset(kit, 0, sizeof(*kit));
}

int32_t find_attached_kit(const uint8_t* tail, uint64_t file_size, uint64_t* offset, uint32_t* length)
{
    if (file_size < static_cast<uint64_t>(KIT_TRAILER_SIZE) ||
        std::memcmp(tail + 4, KIT_TRAILER_MAGIC, sizeof(KIT_TRAILER_MAGIC)) != 0)
        return 0;
    *length = read32(tail);
    if (*length > file_size - KIT_TRAILER_SIZE || *length < static_cast<uint32_t>(KIT_HEADER_SIZE)) return -1;
    *offset = file_size - KIT_TRAILER_SIZE - *length;
    return 1;
}
