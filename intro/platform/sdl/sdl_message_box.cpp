// sdl_message_box.cpp -- a message box through SDL; standard error where none can be shown.
#include <cstdio>

#include "platform/message_box.h"
#include "platform/sdl/sdl_platform.h"

int32_t message_box(WindowHandle owner, const char* text, const char* caption, uint32_t)
{
    SDL_Window* parent = owner && owner->alive ? sdl_window_of(owner) : nullptr;
    if (SDL_ShowSimpleMessageBox(0, caption ? caption : "", text ? text : "", parent) == 0) return 1;
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    return 0;
}
