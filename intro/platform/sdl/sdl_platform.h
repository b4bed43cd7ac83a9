// sdl_platform.h -- state the SDL window, cursor, message box and display share.
#pragma once

#include <SDL.h>

#include "platform/window.h"

struct PlatformWindow {
    SDL_Window* sdl;  // none once destroyed and no longer drawn into
    WindowProc proc;
    int32_t alive;  // 0 once destroyed
    int32_t needs_paint;
    int32_t held_by_display;  // the display draws into it: the SDL window goes when the display is released
};

// Starts SDL's video subsystem once, with the window class as the X11 window class; 0 on failure.
int32_t sdl_video_start(const char* class_name);
// Frees the SDL window of a destroyed window record once nothing draws into it any more.
void sdl_window_free(PlatformWindow* window);
// The render device was reset or its targets were lost: the next flip reports a lost surface.
void sdl_display_device_lost();
