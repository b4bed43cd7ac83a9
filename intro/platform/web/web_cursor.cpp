// web_cursor.cpp -- the cursor's display counter over the page's cursor; a page cannot move the
// pointer, so parking it does nothing.
#include "platform/cursor.h"
#include "platform/web/web_platform.h"

struct PlatformCursor {
    uintptr_t id;
};

static PlatformCursor arrow_cursor = {IDC_ARROW};
static int32_t display_count = 0;

CursorHandle cursor_load(InstanceHandle instance, uintptr_t cursor_id)
{
    if (instance != nullptr || cursor_id != IDC_ARROW) return nullptr;
    return &arrow_cursor;  // the page's default cursor is the arrow
}

int32_t cursor_show(int32_t show)
{
    display_count += show ? 1 : -1;
    web_cursor_hide(display_count < 0);
    return display_count;
}

int32_t cursor_set_pos(int32_t, int32_t)
{
    return 0;
}
