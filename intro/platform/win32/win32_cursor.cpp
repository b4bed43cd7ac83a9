// win32_cursor.cpp -- the mouse cursor on the native cursor calls.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/cursor.h"

// Each function makes one native call and returns its result as it is, so cursor_show gives the
// new display counter, negative while the cursor is hidden.
CursorHandle cursor_load(InstanceHandle instance, uintptr_t cursor_id)
{
    return reinterpret_cast<CursorHandle>(
        LoadCursorA(reinterpret_cast<HINSTANCE>(instance), MAKEINTRESOURCEA(cursor_id)));
}

int32_t cursor_show(int32_t show)
{
    return ShowCursor(show != 0);
}

int32_t cursor_set_pos(int32_t x, int32_t y)
{
    return SetCursorPos(x, y);
}
