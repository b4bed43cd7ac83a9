// kit_logo.cpp -- the kit's logo: a PNG's chunks walked and its image data's inflation bounded before
// stb_image decodes it, every pixel's brightness mapped to the nearest of the ramp's 64 levels.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stb/stb_image.h>
#include <zlib.h>

#include "data/embedded.h"
#include "data/kit_inflate.h"
#include "kit/kit_check.h"

namespace {

constexpr uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t big32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

bool refuse(std::vector<KitProblem>& problems, const std::string& file, size_t at, const std::string& message)
{
    problems.push_back({file, 1, static_cast<int32_t>(at + 1), message, false});
    return false;
}

// Bytes of filtered image data a picture of this format needs (every Adam7 pass for interlace 1).
uint64_t raw_size(uint32_t width, uint32_t height, uint32_t bits_per_pixel, uint8_t interlace)
{
    auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits_per_pixel + 7) / 8); };
    if (!interlace) return rows(width, height);
    static const int32_t PASSES[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const auto& p : PASSES)
        total += rows((width - p[0] + p[2] - 1) / p[2], (height - p[1] + p[3] - 1) / p[3]);
    return total;
}

// The PNG's chunks, checked one by one; the image data inflated into exactly what the picture needs.
bool check_png(const std::vector<uint8_t>& png, const std::string& file, bool& sixteen,
               std::vector<KitProblem>& problems)
{
    const size_t size = png.size();
    size_t at = 8;
    bool header = false, palette = false, ended = false, idat_done = false;
    uint8_t colour = 0, depth = 0, interlace = 0;
    uint32_t palette_entries = 0;
    std::vector<uint8_t> idat;
    while (!ended) {
        if (size - at < 12) return refuse(problems, file, at, "the file ends before the IEND chunk");
        const uint32_t length = big32(&png[at]);
        char kind[5] = {};
        std::memcpy(kind, &png[at + 4], 4);
        for (char& c : kind)
            if (c && !std::isalpha(static_cast<unsigned char>(c))) c = '?';
        if (length > size - at - 12)
            return refuse(problems, file, at, std::string("the ") + kind + " chunk runs past the end of the file");
        const uint8_t* body = &png[at + 8];
        const uint32_t crc = static_cast<uint32_t>(crc32(crc32(0, &png[at + 4], 4), body, length));
        if (crc != big32(body + length))
            return refuse(problems, file, at, std::string("the ") + kind + " chunk has a wrong checksum");
        const std::string name = kind;
        if (!header && name != "IHDR") return refuse(problems, file, at, "the first chunk is not IHDR");
        if (name == "IHDR") {
            if (header) return refuse(problems, file, at, "a second IHDR chunk");
            if (length != 13) return refuse(problems, file, at, "the IHDR chunk is not 13 bytes long");
            header = true;
            const uint32_t width = big32(body), height = big32(body + 4);
            depth = body[8];
            colour = body[9];
            interlace = body[12];
            if (width != static_cast<uint32_t>(KIT_LOGO_WIDTH) || height != static_cast<uint32_t>(KIT_LOGO_HEIGHT))
                return refuse(problems, file, at,
                              "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                                  " pixels; it must be 448 x 75");
            const bool valid = (colour == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                               (colour == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                               ((colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16));
            if (!valid || body[10] != 0 || body[11] != 0 || interlace > 1)
                return refuse(problems, file, at,
                              "unsupported PNG format (colour type " + std::to_string(colour) + ", bit depth " +
                                  std::to_string(depth) + ", interlace " + std::to_string(interlace) + ")");
        } else if (name == "PLTE") {
            if (palette || !idat.empty() || length == 0 || length % 3 != 0 || length > 768)
                return refuse(problems, file, at, "the PLTE chunk is not one palette of 1 to 256 colours before the "
                                                  "image data");
            palette = true;
            palette_entries = length / 3;
        } else if (name == "tRNS") {
            const bool fits = (colour == 0 && length == 2) || (colour == 2 && length == 6) ||
                              (colour == 3 && palette && length >= 1 && length <= palette_entries);
            if (!fits)
                return refuse(problems, file, at,
                              "the tRNS chunk is " + std::to_string(length) + " bytes long, which does not fit " +
                                  (colour == 0   ? std::string("a grey picture (2 bytes)")
                                   : colour == 2 ? std::string("a colour picture (6 bytes)")
                                   : colour == 3 ? "its palette (1 to " + std::to_string(palette_entries) + " bytes)"
                                                 : std::string("a picture with its own alpha channel (none)")));
        } else if (name == "IDAT") {
            if (idat_done) return refuse(problems, file, at, "the IDAT chunks are not one after the other");
            idat.insert(idat.end(), body, body + length);
        } else if (name == "IEND") {
            ended = true;
        } else if (!(kind[0] & 0x20)) {
            return refuse(problems, file, at, "the chunk " + name + " is one this reader does not know and must");
        }
        if (!idat.empty() && name != "IDAT") idat_done = true;
        at += 12 + length;
    }
    if (colour == 3 && !palette) return refuse(problems, file, 8, "a palette picture without a PLTE chunk");
    if (idat.empty()) return refuse(problems, file, 8, "the picture has no IDAT chunk");
    const uint32_t channels = colour == 0 || colour == 3 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : 4;
    const uint64_t needed = raw_size(KIT_LOGO_WIDTH, KIT_LOGO_HEIGHT, channels * depth, interlace);
    // One byte more than needed: a stream that fills it gives too much and is refused there.
    std::vector<uint8_t> raw(needed + 1);
    const int decoded = stbi_zlib_decode_buffer(reinterpret_cast<char*>(raw.data()), static_cast<int>(raw.size()),
                                                reinterpret_cast<const char*>(idat.data()),
                                                static_cast<int>(idat.size()));
    if (decoded < 0)
        return refuse(problems, file, 8,
                      "the image data is damaged or inflates past the " + std::to_string(needed) +
                          " bytes a 448 x 75 picture of this format needs");
    if (static_cast<uint64_t>(decoded) != needed)
        return refuse(problems, file, 8,
                      "the image data inflates to " + std::to_string(decoded) + " bytes; a 448 x 75 picture of this "
                      "format needs " + std::to_string(needed));
    for (uint64_t row = 0, at_row = 0; !interlace && row < static_cast<uint64_t>(KIT_LOGO_HEIGHT); ++row) {
        if (raw[at_row] > 4)
            return refuse(problems, file, 8, "row " + std::to_string(row + 1) + " has the unknown filter " +
                                                 std::to_string(raw[at_row]));
        at_row += needed / KIT_LOGO_HEIGHT;
    }
    sixteen = depth == 16;
    return true;
}

}  // namespace

bool read_logo_bytes(const std::vector<uint8_t>& bytes, const std::string& file, std::vector<uint8_t>& values,
                     std::vector<KitProblem>& problems)
{
    bool sixteen = false;
    const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), PNG_SIGNATURE, 8) == 0;
    if (png && !check_png(bytes, file, sixteen, problems)) return false;
    if (bytes.size() > 0x7FFFFFFF) return refuse(problems, file, 0, "the picture file is too large");
    const auto* data = bytes.data();
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!png) {
        if (!stbi_info_from_memory(data, length, &width, &height, &channels))
            return refuse(problems, file, 0, "not a picture in a format the kit reads (PNG, JPEG, BMP or GIF)");
        if (width != KIT_LOGO_WIDTH || height != KIT_LOGO_HEIGHT)
            return refuse(problems, file, 0,
                          "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels; it must be 448 x 75");
    }
    // Every pixel as red, green, blue and opacity; 16-bit PNGs keep their 16 bits.
    void* pixels = sixteen ? static_cast<void*>(stbi_load_16_from_memory(data, length, &width, &height, &channels, 4))
                           : static_cast<void*>(stbi_load_from_memory(data, length, &width, &height, &channels, 4));
    if (!pixels || width != KIT_LOGO_WIDTH || height != KIT_LOGO_HEIGHT) {
        stbi_image_free(pixels);
        return refuse(problems, file, 0, std::string("the picture cannot be decoded (") + stbi_failure_reason() + ")");
    }
    const double top = sixteen ? 65535.0 : 255.0;
    const double scale = 255.0 / top;
    const uint8_t* ramp = embedded_ramp();
    values.assign(KIT_LOGO_SIZE, 0);
    for (int32_t i = 0; i < KIT_LOGO_SIZE; ++i) {
        double r, g, b, a;
        if (sixteen) {
            const uint16_t* p = static_cast<const uint16_t*>(pixels) + 4 * i;
            r = p[0] * scale, g = p[1] * scale, b = p[2] * scale, a = p[3] / top;
        } else {
            const uint8_t* p = static_cast<const uint8_t*>(pixels) + 4 * i;
            r = p[0] * scale, g = p[1] * scale, b = p[2] * scale, a = p[3] / top;
        }
        // Laid over black by its opacity; the nearest grey of the ramp's levels, the brighter on a tie.
        const double brightness = (0.299 * r + 0.587 * g + 0.114 * b) * a;
        int32_t best = 0;
        for (int32_t v = 1; v < KIT_LOGO_LEVELS; ++v)
            if (std::fabs(ramp[3 * v] - brightness) < std::fabs(ramp[3 * best] - brightness)) best = v;
        values[i] = static_cast<uint8_t>(best);
    }
    stbi_image_free(pixels);
    return true;
}

void logo_warnings(const std::vector<uint8_t>& values, const std::string& file, std::vector<KitProblem>& problems)
{
    auto share = [&](int32_t first, int32_t last, int32_t low, int32_t high) {
        int32_t n = 0;
        for (int32_t i = first * KIT_LOGO_WIDTH; i < last * KIT_LOGO_WIDTH; ++i) n += low <= values[i] && values[i] <= high;
        return static_cast<double>(n) / ((last - first) * KIT_LOGO_WIDTH);
    };
    auto percent = [](double x) { return std::to_string(static_cast<int32_t>(std::lround(x * 100))) + "%"; };
    auto warn = [&](const std::string& message) { problems.push_back({file, 0, 0, message, true}); };
    const double background = share(0, KIT_LOGO_HEIGHT, 40, 44);
    if (background < 0.40)
        warn("only " + percent(background) + " of the picture is background (PNG greys 39 to 48, shown as the grid's "
             "flat 0.35); with less than 40% the glow has little flat ground to light");
    const double bottom = share(KIT_LOGO_HEIGHT - 12, KIT_LOGO_HEIGHT, 37, 43);
    if (bottom < 0.85)
        warn("only " + percent(bottom) + " of the last 12 rows are near the background (PNG greys 40 to 54); they "
             "meet the grid's unsampled bottom rows, so anything else shows as a seam");
    bool edge_done = false;
    for (int32_t y = 0; y < KIT_LOGO_HEIGHT && !edge_done; ++y)
        for (int32_t x : {0, 1, KIT_LOGO_WIDTH - 2, KIT_LOGO_WIDTH - 1}) {
            const uint8_t v = values[y * KIT_LOGO_WIDTH + x];
            if (v < 37 || v > 44) {
                warn("pixel " + std::to_string(x) + "," + std::to_string(y) + " on the picture's left or right edge "
                     "is not background (PNG greys 39 to 54); the sliding picture shows its edges, and a letter "
                     "there is cut");
                edge_done = true;
                break;
            }
        }
    const double light = share(0, KIT_LOGO_HEIGHT, 0, 20);
    if (light < 0.20)
        warn("only " + percent(light) + " of the picture is light lettering (PNG greys 106 and above); less than 20% "
             "leaves little for the light grid to show");
}

std::vector<uint8_t> logo_as_shown(const std::vector<uint8_t>& values)
{
    const uint8_t* ramp = embedded_ramp();
    std::vector<uint8_t> grey(values.size());
    for (size_t i = 0; i < values.size(); ++i) grey[i] = ramp[3 * (values[i] / 3)];
    return grey;
}
