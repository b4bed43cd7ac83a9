// golden_image.h -- 400 x 300 frames as PNG files: reading, writing and a pixel by pixel comparison
// with a difference image for a person to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int32_t GOLDEN_WIDTH = 400;
inline constexpr int32_t GOLDEN_HEIGHT = 300;
inline constexpr int32_t GOLDEN_PIXELS = GOLDEN_WIDTH * GOLDEN_HEIGHT;

// A frame as the screen shows it: 0x00RRGGBB words, row after row. The top byte never reaches the
// screen, so it is dropped on the way in.
using Frame = std::vector<uint32_t>;

// Reads an 8-bit RGB (or RGBA, alpha ignored) PNG of 400 x 300 pixels; false with a reason in error.
bool read_frame_png(const std::string& path, Frame* frame, std::string* error);
// Writes the frame as an 8-bit RGB PNG; false when the file cannot be written.
bool write_frame_png(const std::string& path, const Frame& frame);

struct FrameDifference {
    int32_t count;  // pixels whose colour differs
    int32_t first_x, first_y;  // the first of them in row order
    uint32_t expected_pixel, actual_pixel;  // at the first
    int32_t largest_channel_difference;
};

// Compares the colour channels of every pixel.
FrameDifference compare_frames(const Frame& expected, const Frame& actual);
// The expected picture at a quarter of its brightness with every differing pixel in full red.
Frame difference_frame(const Frame& expected, const Frame& actual);
