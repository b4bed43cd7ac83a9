// shell_support.cpp -- shared test helpers for the show shell.
#include "support/shell_support.h"

#include <cstring>

#include "display/display.h"
#include "platform/headless/headless_video.h"
#include "shell/fade.h"
#include "shell/main_window.h"
#include "shell/timeline.h"

// Keeps the captured frames for the shell tests and returns the globals they touch to a known
// state. capture_frames hands out a reference to this one list, keep_frame appends to it from the
// frame sink, and reset_shell empties it, so a reference stays valid but its contents last only
// until the next reset.
static std::vector<CapturedFrame> frames;

void reset_shell()
{
    // Comes before the platform reset, so the old objects go back to the platform that made them
    // and their release calls don't appear in the new log.
    release_display();
    headless_video_reset();
    main_window = nullptr;
    escape_seen = 0;
    quit_requested = 0;
    fade_level = 0.0f;
    // No scene has this state, so the first scene entered counts as new, even state 0.
    last_entered_state = -1.0f;
    set_show_state(0);
    frames.clear();
}

bool open_display()
{
    create_main_window(platform_instance(), SW_SHOWDEFAULT);
    return main_window != nullptr && init_display(main_window) == 1;
}

Image* make_image(int32_t width, int32_t height, uint32_t value)
{
    Image* image = image_create(width, height);
    for (int32_t i = 0; i < width * height; ++i) image->pixels[i] = value;
    return image;
}

static void keep_frame(const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch, uint32_t number, void*)
{
    CapturedFrame frame;
    frame.number = number;
    frame.width = width;
    frame.height = height;
    frame.pitch = pitch;
    frame.padding_untouched = true;
    const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels);
    for (int32_t y = 0; y < height; ++y, row += pitch) {
        const uint32_t* words = reinterpret_cast<const uint32_t*>(row);
        // Takes the top left 400 x 300, also from a larger screen. A narrower one leaves pixels
        // empty.
        if (y < 300 && width >= 400) frame.pixels.insert(frame.pixels.end(), words, words + 400);
        frame.screen.insert(frame.screen.end(), words, words + width);
        // For width 400 and pitch 1856 this checks bytes 1600 to 1855 of each row; with no padding
        // the flag simply stays true.
        for (int32_t x = width * 4; x < pitch; ++x) {
            if (row[x] != 0xCD) frame.padding_untouched = false;
        }
    }
    frames.push_back(std::move(frame));
}

std::vector<CapturedFrame>& capture_frames()
{
    // Doesn't clear the list: frames captured earlier stay until reset_shell or the caller removes
    // them.
    headless_set_frame_sink(keep_frame, nullptr);
    return frames;
}
