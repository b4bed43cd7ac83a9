// kit_pack.cpp -- writing kit files with zlib, and attaching them to programs.
#include "kit/kit_pack.h"

#include <cstdlib>
#include <cstring>
#include <zlib.h>
#include <zopfli/zopfli.h>

namespace {

constexpr size_t ZOPFLI_CONTENT_MAX = 256 * 1024;

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int32_t k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(value >> (8 * k)));
}

void part(std::vector<uint8_t>& out, uint8_t tag, const void* data, size_t size)
{
    out.push_back(tag);
    put32(out, static_cast<uint32_t>(size));
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// The kit's parts, in the order the reader takes them.
std::vector<uint8_t> kit_body(const KitContent& content)
{
    std::vector<uint8_t> body;
    part(body, KIT_PART_TITLE, content.title.data(), content.title.size());
    for (const KitLine& line : content.show_lines) part(body, KIT_PART_SHOW_LINE, line.font.data(), line.font.size());
    for (const KitLine& line : content.credit_lines)
        part(body, KIT_PART_CREDIT_LINE, line.font.data(), line.font.size());
    part(body, KIT_PART_LOGO, content.logo.data(), content.logo.size());
    part(body, KIT_PART_MODULE, content.module.data(), content.module.size());
    part(body, KIT_PART_PLAYBACK, &content.playback, 1);
    if (content.has_colours) part(body, KIT_PART_COLOURS, content.colours, sizeof(content.colours));
    return body;
}

std::vector<uint8_t> zlib_packed(const std::vector<uint8_t>& body, int level)
{
    uLongf packed_size = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, body.data(), static_cast<uLong>(body.size()), level);
    packed.resize(packed_size);
    return packed;
}

// The kit file: the header with the sizes and the body's checksum, then the body as packed.
std::vector<uint8_t> kit_file(const std::vector<uint8_t>& body, const std::vector<uint8_t>& packed)
{
    std::vector<uint8_t> file(KIT_MAGIC, KIT_MAGIC + sizeof(KIT_MAGIC));
    file.push_back(static_cast<uint8_t>(KIT_VERSION));
    file.push_back(static_cast<uint8_t>(KIT_VERSION >> 8));
    file.push_back(0);
    file.push_back(0);
    put32(file, static_cast<uint32_t>(packed.size()));
    put32(file, static_cast<uint32_t>(body.size()));
    put32(file, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
    file.insert(file.end(), packed.begin(), packed.end());
    return file;
}

}  // namespace

std::vector<uint8_t> pack_kit(const KitContent& content)
{
    const std::vector<uint8_t> body = kit_body(content);
    // A small kit (the programs carry it) is deflated by zopfli, some 9% smaller than zlib's best, in
    // under a second; a larger one, whose module outweighs any saving, by zlib at its best.
    if (body.size() > ZOPFLI_CONTENT_MAX) return kit_file(body, zlib_packed(body, Z_BEST_COMPRESSION));
    ZopfliOptions options;
    ZopfliInitOptions(&options);
    options.numiterations = 5;
    unsigned char* out = nullptr;
    size_t out_size = 0;
    ZopfliCompress(&options, ZOPFLI_FORMAT_ZLIB, body.data(), body.size(), &out, &out_size);
    const std::vector<uint8_t> packed(out, out + out_size);
    std::free(out);
    return kit_file(body, packed);
}

std::vector<uint8_t> pack_kit_quickly(const KitContent& content)
{
    const std::vector<uint8_t> body = kit_body(content);
    return kit_file(body, zlib_packed(body, Z_BEST_SPEED));
}

std::vector<uint8_t> detach_kit(const std::vector<uint8_t>& program)
{
    if (program.size() < static_cast<size_t>(KIT_TRAILER_SIZE)) return program;
    uint64_t offset = 0;
    uint32_t length = 0;
    if (find_attached_kit(program.data() + program.size() - KIT_TRAILER_SIZE, program.size(), &offset, &length) != 1)
        return program;
    return std::vector<uint8_t>(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::vector<uint8_t> attach_kit(const std::vector<uint8_t>& program, const std::vector<uint8_t>& kit)
{
    std::vector<uint8_t> out = detach_kit(program);
    out.insert(out.end(), kit.begin(), kit.end());
    put32(out, static_cast<uint32_t>(kit.size()));
    out.insert(out.end(), KIT_TRAILER_MAGIC, KIT_TRAILER_MAGIC + sizeof(KIT_TRAILER_MAGIC));
    return out;
}
