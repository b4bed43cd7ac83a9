// sdl_platform.h -- state the SDL window, cursor, message box and display share.
#pragma once

#include <SDL.h>

#include "platform/std/window_emulation.h"

// The SDL window of a window record: none once destroyed and no longer drawn into.
inline SDL_Window* sdl_window_of(WindowHandle window)
{
    return static_cast<SDL_Window*>(window->native);
}

// Frees the SDL window of a destroyed window record once nothing draws into it any more.
void sdl_window_free(PlatformWindow* window);
// The render device was reset or its targets were lost: the next flip reports a lost surface.
void sdl_display_device_lost();
