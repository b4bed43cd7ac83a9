// kit_logo.cpp -- the kit's logo: a PNG's chunks walked and its image data's inflation bounded before
// stb_image decodes it, every pixel's brightness mapped to the nearest of the ramp's 64 levels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stb/stb_image.h>
#include <zlib.h>

#include "data/embedded.h"
#include "data/kit_inflate.h"
#include "fx/logo_values.h"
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
// The palette indices of a picture's filtered rows (not interlaced, depth bits per pixel): PNG's five
// row filters undone, then the indices taken from the bits.
std::vector<uint8_t> palette_indices(const std::vector<uint8_t>& raw, uint8_t depth)
{
    const size_t stride = (static_cast<size_t>(KIT_LOGO_WIDTH) * depth + 7) / 8;
    std::vector<uint8_t> previous(stride, 0), row(stride), indices;
    for (int32_t y = 0; y < KIT_LOGO_HEIGHT; ++y) {
        const uint8_t* in = &raw[y * (stride + 1)];
        for (size_t i = 0; i < stride; ++i) {
            const int32_t left = i ? row[i - 1] : 0, up = previous[i], corner = i ? previous[i - 1] : 0;
            int32_t predicted = 0;
            if (in[0] == 1) predicted = left;
            else if (in[0] == 2) predicted = up;
            else if (in[0] == 3) predicted = (left + up) / 2;
            else if (in[0] == 4) {
                const int32_t p = left + up - corner, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - corner);
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
            }
            row[i] = static_cast<uint8_t>(in[1 + i] + predicted);
        }
        for (int32_t x = 0; x < KIT_LOGO_WIDTH; ++x) {
            const size_t bit = static_cast<size_t>(x) * depth;
            indices.push_back(static_cast<uint8_t>((row[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)));
        }
        previous = row;
    }
    return indices;
}

// The PNG's chunks, checked one by one; the image data inflated into exactly what the picture needs.
// A palette picture (not interlaced) whose 64 entries are the greys the show lights, entry v the grey
// of value v, and that has no tRNS chunk is drawn in the show's own values: its indices go to values.
bool check_png(const std::vector<uint8_t>& png, const std::string& file, bool& sixteen, std::vector<uint8_t>& values,
               std::vector<KitProblem>& problems)
{
    std::vector<uint8_t> palette_bytes;
    bool transparency = false;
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
            palette_bytes.assign(body, body + length);
        } else if (name == "tRNS") {
            transparency = true;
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
    const uint8_t* ramp = embedded_ramp();
    bool show_palette = colour == 3 && !interlace && !transparency && palette_entries == LOGO_VALUE_COUNT;
    for (int32_t v = 0; show_palette && v < LOGO_VALUE_COUNT; ++v)
        for (int32_t k = 0; k < 3; ++k)
            if (palette_bytes[3 * v + k] != logo_lit_grey(ramp, v)) show_palette = false;
    if (show_palette) values = palette_indices(raw, depth);
    return true;
}

}  // namespace

bool read_logo_bytes(const std::vector<uint8_t>& bytes, const std::string& file, std::vector<uint8_t>& values,
                     std::vector<KitProblem>& problems, std::vector<double>* brightness)
{
    bool sixteen = false;
    const bool png = bytes.size() >= 8 && std::memcmp(bytes.data(), PNG_SIGNATURE, 8) == 0;
    values.clear();
    if (png && !check_png(bytes, file, sixteen, values, problems)) return false;
    if (!values.empty()) return true;  // drawn in the show's own values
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
    if (brightness) brightness->assign(KIT_LOGO_SIZE, 0.0);
    for (int32_t i = 0; i < KIT_LOGO_SIZE; ++i) {
        double r, g, b, a;
        if (sixteen) {
            const uint16_t* p = static_cast<const uint16_t*>(pixels) + 4 * i;
            r = p[0] * scale, g = p[1] * scale, b = p[2] * scale, a = p[3] / top;
        } else {
            const uint8_t* p = static_cast<const uint8_t*>(pixels) + 4 * i;
            r = p[0] * scale, g = p[1] * scale, b = p[2] * scale, a = p[3] / top;
        }
        // Laid over black by its opacity; the value lit nearest it, the grey taken in thousandths.
        const double grey = (0.299 * r + 0.587 * g + 0.114 * b) * a;
        const int32_t thousandths = std::min(std::max(static_cast<int32_t>(grey * 1000 + 0.5), 0), 255000);
        values[i] = static_cast<uint8_t>(logo_value_for_grey(ramp, thousandths / 1000.0));
        if (brightness) (*brightness)[i] = grey;
    }
    stbi_image_free(pixels);
    return true;
}

void logo_warnings(const std::vector<uint8_t>& values, const std::string& file, std::vector<KitProblem>& problems,
                   const std::vector<double>* brightness)
{
    const uint8_t* ramp = embedded_ramp();
    const LogoLitRange range = logo_lit_range(ramp);
    std::vector<int32_t> lit(values.size());
    for (size_t i = 0; i < values.size(); ++i) lit[i] = logo_lit_grey(ramp, values[i]);
    // Bands of lit greys: the grid's flat background (0.35, lit 130 and 133), near it, light lettering.
    struct Band {
        int32_t low, high;
    };
    const Band BACKGROUND = {130, 133}, NEAR_BACKGROUND = {130, 137}, LETTERING = {164, 255};
    auto share = [&](int32_t first, int32_t last, Band band) {
        int32_t n = 0;
        for (int32_t i = first * KIT_LOGO_WIDTH; i < last * KIT_LOGO_WIDTH; ++i) n += band.low <= lit[i] && lit[i] <= band.high;
        return static_cast<double>(n) / ((last - first) * KIT_LOGO_WIDTH);
    };
    auto percent = [](double x) {
        char text[16];
        std::snprintf(text, sizeof(text), "%.0f%%", x * 100);
        return std::string(text);
    };
    // The PNG greys (whole) that are shown lit within the band.
    auto greys = [&](Band band) {
        int32_t low = -1, high = -1;
        for (int32_t g = 0; g < 256; ++g) {
            const int32_t shown = logo_lit_grey(ramp, logo_value_for_grey(ramp, g));
            if (band.low <= shown && shown <= band.high) {
                if (low < 0) low = g;
                high = g;
            }
        }
        return high < 255 ? "PNG greys " + std::to_string(low) + " to " + std::to_string(high)
                          : "PNG greys " + std::to_string(low) + " and above";
    };
    auto warn = [&](const std::string& message) { problems.push_back({file, 0, 0, message, true}); };
    if (brightness) {
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t limit = side == 0 ? range.darkest : range.lightest;
            int32_t count = 0, first = -1;
            for (int32_t i = 0; i < static_cast<int32_t>(brightness->size()); ++i) {
                const double b = (*brightness)[i];
                if (side == 0 ? b < limit - 0.5 : b > limit + 0.5) {
                    if (first < 0) first = i;
                    ++count;
                }
            }
            if (count)
                warn(std::to_string(count) + " pixels (" + percent(static_cast<double>(count) / brightness->size()) +
                     ") are " + (side == 0 ? "darker" : "lighter") + " than grey " + std::to_string(limit) + ", the " +
                     (side == 0 ? "darkest" : "lightest") + " the show lights, and are shown as " +
                     std::to_string(limit) + " (the first at pixel " + std::to_string(first % KIT_LOGO_WIDTH) + "," +
                     std::to_string(first / KIT_LOGO_WIDTH) + ")");
        }
    }
    const double background = share(0, KIT_LOGO_HEIGHT, BACKGROUND);
    if (background < 0.40)
        warn("only " + percent(background) + " of the picture is background (" + greys(BACKGROUND) + ", shown as the "
             "grid's flat 0.35); with less than 40% the glow has little flat ground to light");
    const double bottom = share(KIT_LOGO_HEIGHT - 12, KIT_LOGO_HEIGHT, NEAR_BACKGROUND);
    if (bottom < 0.85)
        warn("only " + percent(bottom) + " of the last 12 rows are near the background (" + greys(NEAR_BACKGROUND) +
             "); they meet the grid's unsampled bottom rows, so anything else shows as a seam");
    bool edge_done = false;
    for (int32_t y = 0; y < KIT_LOGO_HEIGHT && !edge_done; ++y)
        for (int32_t x : {0, 1, KIT_LOGO_WIDTH - 2, KIT_LOGO_WIDTH - 1}) {
            const int32_t g = lit[y * KIT_LOGO_WIDTH + x];
            if (g < NEAR_BACKGROUND.low || g > NEAR_BACKGROUND.high) {
                warn("pixel " + std::to_string(x) + "," + std::to_string(y) + " on the picture's left or right edge "
                     "is not background (" + greys(NEAR_BACKGROUND) + "); the sliding picture shows its edges, and a "
                     "letter there is cut");
                edge_done = true;
                break;
            }
        }
    const double light = share(0, KIT_LOGO_HEIGHT, LETTERING);
    if (light < 0.20)
        warn("only " + percent(light) + " of the picture is light lettering (" + greys(LETTERING) + "); less than 20% "
             "leaves little for the light grid to show");
}

std::vector<uint8_t> logo_as_shown(const std::vector<uint8_t>& values)
{
    const uint8_t* ramp = embedded_ramp();
    std::vector<uint8_t> grey(values.size());
    for (size_t i = 0; i < values.size(); ++i) grey[i] = static_cast<uint8_t>(logo_lit_grey(ramp, values[i]));
    return grey;
}
