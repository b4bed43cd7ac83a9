// sdl_cursor.cpp -- the cursor's display counter over SDL's shown/hidden cursor.
#include "platform/cursor.h"
#include "platform/sdl/sdl_platform.h"

struct PlatformCursor {
    uintptr_t id;
};

static PlatformCursor arrow_cursor = {IDC_ARROW};
static int32_t display_count = 0;

CursorHandle cursor_load(InstanceHandle instance, uintptr_t cursor_id)
{
    if (instance != nullptr || cursor_id != IDC_ARROW) return nullptr;
    return &arrow_cursor;  // SDL's default cursor is the arrow
}

int32_t cursor_show(int32_t show)
{
    display_count += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(display_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return display_count;
}

int32_t cursor_set_pos(int32_t x, int32_t y)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
    return SDL_WarpMouseGlobal(x, y) == 0;
}
