// shell_support.h -- shared test helpers: a fresh shell and headless platform, images, a window
// with a display.
#pragma once

#include <cstdint>
#include <vector>

#include "fx/image.h"

// Puts the shell's file-level state and the headless platform back to a fresh start.
void reset_shell();

// Creates the main window and sets up the display; false when either failed.
bool open_display();

// An image of width x height filled with value.
Image* make_image(int32_t width, int32_t height, uint32_t value);

// Every frame the headless display presented since capture_frames was called: the first 400 x 300
// pixels of each and the whole screen, plus the pitch and the untouched padding check.
struct CapturedFrame {
    uint32_t number;
    int32_t width, height, pitch;
    std::vector<uint32_t> pixels;  // 400 x 300
    std::vector<uint32_t> screen;  // width x height, rows packed
    bool padding_untouched;  // every byte past width x 4 in every row still 0xCD
};
std::vector<CapturedFrame>& capture_frames();
