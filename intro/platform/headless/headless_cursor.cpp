// headless_cursor.cpp -- the cursor's display counter and position, kept in the headless log.
#include "platform/cursor.h"
#include "platform/headless/headless_platform.h"

// Hands out the address of one static record as the arrow's handle, so nothing is allocated or
// freed; the counter is never clamped, and a position is stored unchecked and reported as success.
struct PlatformCursor {
    uintptr_t id;
};

static PlatformCursor arrow_cursor = {IDC_ARROW};

CursorHandle cursor_load(InstanceHandle instance, uintptr_t cursor_id)
{
    if (instance != nullptr || cursor_id != IDC_ARROW) return nullptr;
    return &arrow_cursor;
}

int32_t cursor_show(int32_t show)
{
    ++headless_log.cursor_show_calls;
    headless_log.cursor_count += show ? 1 : -1;
    return headless_log.cursor_count;
}

int32_t cursor_set_pos(int32_t x, int32_t y)
{
    headless_log.cursor_x = x;
    headless_log.cursor_y = y;
    ++headless_log.cursor_moves;
    return 1;
}
