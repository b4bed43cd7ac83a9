// cursor.h -- the mouse cursor: loading the system arrow, the show/hide display counter, parking.
#pragma once

#include "platform/window.h"

// Loads a system cursor (instance none, id IDC_ARROW).
CursorHandle cursor_load(InstanceHandle instance, uintptr_t cursor_id);

// Raises (show != 0) or lowers the cursor's display counter by one and returns the new count.
// The cursor is visible while the count is 0 or more; the count starts at 0.
int32_t cursor_show(int32_t show);

// Moves the cursor to a screen position; returns non-zero on success.
int32_t cursor_set_pos(int32_t x, int32_t y);
