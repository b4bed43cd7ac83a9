// golden_image.cpp -- PNG reading and writing through stb_image, and the frame comparison.
#include "support/golden_image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdlib>

// The frame changes only after both the load and the size check have passed, so a failed read
// leaves it as it was. The error text is written on the failing paths alone.
bool read_frame_png(const std::string& path, Frame* frame, std::string* error)
{
    int width = 0, height = 0, channels = 0;
    // The last argument makes stb convert to 3 channels, so the loop below can count on 3 bytes
    // per pixel; channels receives the file's own number.
    unsigned char* bytes = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (!bytes) {
        *error = std::string("cannot read ") + path + ": " + stbi_failure_reason();
        return false;
    }
    if (width != GOLDEN_WIDTH || height != GOLDEN_HEIGHT) {
        *error = path + " is " + std::to_string(width) + " x " + std::to_string(height) + ", not 400 x 300";
        stbi_image_free(bytes);
        return false;
    }
    frame->assign(GOLDEN_PIXELS, 0);
    for (int32_t i = 0; i < GOLDEN_PIXELS; ++i) {
        const unsigned char* p = bytes + 3 * i;
        (*frame)[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    stbi_image_free(bytes);
    return true;
}

bool write_frame_png(const std::string& path, const Frame& frame)
{
    std::vector<unsigned char> bytes(3 * GOLDEN_PIXELS);
    for (int32_t i = 0; i < GOLDEN_PIXELS; ++i) {
        bytes[3 * i] = (frame[i] >> 16) & 0xFF;
        bytes[3 * i + 1] = (frame[i] >> 8) & 0xFF;
        bytes[3 * i + 2] = frame[i] & 0xFF;
    }
    return stbi_write_png(path.c_str(), GOLDEN_WIDTH, GOLDEN_HEIGHT, 3, bytes.data(), 3 * GOLDEN_WIDTH) != 0;
}

FrameDifference compare_frames(const Frame& expected, const Frame& actual)
{
    // A first_x and first_y of -1 with a count of 0 mean that the frames are equal.
    FrameDifference difference = {0, -1, -1, 0, 0, 0};
    for (int32_t i = 0; i < GOLDEN_PIXELS; ++i) {
        uint32_t e = expected[i] & 0xFFFFFF, a = actual[i] & 0xFFFFFF;
        if (e == a) continue;
        // The count is tested before it goes up, so the position and colours are stored for the
        // first differing pixel and kept. Index 805 gives x = 5, y = 2.
        if (difference.count++ == 0) {
            difference.first_x = i % GOLDEN_WIDTH;
            difference.first_y = i / GOLDEN_WIDTH;
            difference.expected_pixel = e;
            difference.actual_pixel = a;
        }
        for (int32_t shift = 0; shift <= 16; shift += 8) {
            int32_t d = std::abs(int32_t((e >> shift) & 0xFF) - int32_t((a >> shift) & 0xFF));
            difference.largest_channel_difference = std::max(difference.largest_channel_difference, d);
        }
    }
    return difference;
}

Frame difference_frame(const Frame& expected, const Frame& actual)
{
    Frame image(GOLDEN_PIXELS);
    for (int32_t i = 0; i < GOLDEN_PIXELS; ++i) {
        uint32_t e = expected[i] & 0xFFFFFF;
        // Shifting the whole word drops each channel's two low bits into the channel below, and
        // the mask removes them: 0xFF8040 becomes 0x3FE010, then 0x3F2010.
        image[i] = e == (actual[i] & 0xFFFFFF) ? (e >> 2) & 0x3F3F3F : 0xFF0000;
    }
    return image;
}
