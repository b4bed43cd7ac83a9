// main_window.h -- the one top-level window, its procedure (Escape and destruction) and the cursor.
#pragma once

#include <cstdint>

#include "platform/window.h"

// The window the display takes over; set by create_main_window (none if creation failed).
extern WindowHandle main_window;
// 1 once the first Escape has started the fade-out.
extern int32_t escape_seen;
// 1 ends the frame loop after the current frame: a second Escape or the window's destruction.
extern int32_t quit_requested;

// Registers the class "tovkDemo", creates the window titled by the kit (window_title()) and shows it.
void create_main_window(InstanceHandle instance, int32_t show_command);
intptr_t main_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Hides the cursor whatever its display count was, and parks it at (0, 239).
void hide_cursor();
// Raises the cursor's display count until the cursor is visible.
void show_cursor();
