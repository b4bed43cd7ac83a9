// kit_format.h -- the kit file: a group's title, texts, logo, colours, module and playback mode in one
// compressed, checksummed file, how it is attached to a program, and the reader every program uses.
#pragma once

#include <cstddef>
#include <cstdint>

// The file: a 24-byte header, then the content as one zlib stream.
//   bytes 0-7   "INTROKIT"
//   8-9         format version (KIT_VERSION), little-endian like every number of the file
//   10-11       0
//   12-15       bytes of the zlib stream that follows the header
//   16-19       bytes of the content once inflated
//   20-23       CRC-32 of the inflated content
// The content: parts, each a tag byte, a 32-bit length and that many bytes, in any order.
inline constexpr char KIT_MAGIC[8] = {'I', 'N', 'T', 'R', 'O', 'K', 'I', 'T'};
inline constexpr uint16_t KIT_VERSION = 1;
inline constexpr int32_t KIT_HEADER_SIZE = 24;
// Attached to a program: the kit file, then this trailer of the kit file's length (32 bits) and
// the eight bytes "KITFILE1".
inline constexpr char KIT_TRAILER_MAGIC[8] = {'K', 'I', 'T', 'F', 'I', 'L', 'E', '1'};
inline constexpr int32_t KIT_TRAILER_SIZE = 12;

enum KitPart : uint8_t {
    KIT_PART_TITLE = 1,  // the window's title: printable ASCII
    KIT_PART_SHOW_LINE = 2,  // a presentation line in the font's characters, once per line in order
    KIT_PART_CREDIT_LINE = 3,  // a credit line likewise
    KIT_PART_LOGO = 4,  // KIT_LOGO_WIDTH x KIT_LOGO_HEIGHT values below KIT_LOGO_LEVELS, row by row
    KIT_PART_MODULE = 5,  // the module file's bytes
    KIT_PART_PLAYBACK = 6,  // one byte: KIT_PLAYBACK_INTRO, _FT2, _PT2, _ST3 or _IT
    KIT_PART_COLOURS = 7,  // optional: KIT_COLOUR_COUNT colours of three bytes, red, green, blue
};

inline constexpr int32_t KIT_TITLE_MAX = 63;
inline constexpr int32_t KIT_SHOW_LINES_MAX = 11;
inline constexpr int32_t KIT_CREDIT_LINES_MAX = 4;
inline constexpr int32_t KIT_LINE_MAX = 200;
inline constexpr int32_t KIT_LOGO_WIDTH = 448;
inline constexpr int32_t KIT_LOGO_HEIGHT = 75;
inline constexpr int32_t KIT_LOGO_LEVELS = 64;
inline constexpr int32_t KIT_LOGO_SIZE = KIT_LOGO_WIDTH * KIT_LOGO_HEIGHT;
// The largest module a kit carries; the loader's own memory bound applies beyond it.
inline constexpr int32_t KIT_MODULE_MAX = 32 * 1024 * 1024;
// The largest content: the module, the logo and room for every text.
inline constexpr int32_t KIT_CONTENT_MAX = KIT_MODULE_MAX + KIT_LOGO_SIZE + 64 * 1024;
inline constexpr uint8_t KIT_PLAYBACK_INTRO = 0;
inline constexpr uint8_t KIT_PLAYBACK_FT2 = 1;
inline constexpr uint8_t KIT_PLAYBACK_PT2 = 2;
inline constexpr uint8_t KIT_PLAYBACK_ST3 = 3;
inline constexpr uint8_t KIT_PLAYBACK_IT = 4;
inline constexpr uint8_t KIT_PLAYBACK_COUNT = 5;
// The playback modes' names by their numbers, as the player names its modes.
inline constexpr const char* KIT_PLAYBACK_NAMES[KIT_PLAYBACK_COUNT] = {"intro", "ft2", "pt2", "st3", "it"};
// The colours' order: the presentation text, the credits, the left and the right lens column's tint.
inline constexpr int32_t KIT_COLOUR_COUNT = 4;

// A kit as read: pointers into the one block the reader allocated (content), which the record owns.
struct Kit {
    uint8_t* content;
    char title[KIT_TITLE_MAX + 1];
    int32_t show_line_count;
    const char* show_lines[KIT_SHOW_LINES_MAX];  // NUL-terminated, in the content block
    int32_t credit_line_count;
    const char* credit_lines[KIT_CREDIT_LINES_MAX];
    const uint8_t* logo;
    const uint8_t* module;
    int32_t module_size;
    uint8_t playback;
    int32_t has_colours;
    uint8_t colours[KIT_COLOUR_COUNT][3];
};

// The standard CRC-32 (the polynomial of zlib and PNG) of size bytes, continuing from crc (0 at first).
uint32_t kit_crc32(uint32_t crc, const uint8_t* data, size_t size);

// Reads a kit file of size bytes into kit. On failure returns 0, leaves nothing allocated and writes
// one line (no newline), "kit refused: " and what is wrong, into message (of message_size bytes). Memory taken is
// at most the content's stated size, itself at most KIT_CONTENT_MAX.
int32_t read_kit(const uint8_t* data, size_t size, Kit* kit, char* message, size_t message_size);
// Appends text to the NUL-terminated message of message_size bytes, cutting it where it is full.
void append_message(char* message, size_t message_size, const char* text);
// Frees what read_kit allocated; the record is zero afterwards.
void release_kit(Kit* kit);

// Where a kit attached to a program file of file_size bytes starts, read from the file's last
// KIT_TRAILER_SIZE bytes (tail): its offset and length, 1 when the trailer is there; 0 when the file
// has none; -1 when the trailer names bytes the file does not have.
int32_t find_attached_kit(const uint8_t* tail, uint64_t file_size, uint64_t* offset, uint32_t* length);
