// main_window.cpp -- the show's window: class, creation, the procedure, hiding the cursor.
#include "shell/main_window.h"

#include "data/embedded.h"
#include "platform/cursor.h"
#include "shell/timeline.h"

// The window procedure turns Escape and window destruction into shared flags and show states,
// which the frame loop polls. The first Escape requests show state 2, and a second one sets the
// quit flag. Creation must come before anything that uses the window handle.
WindowHandle main_window = nullptr;
int32_t escape_seen = 0;
int32_t quit_requested = 0;

static const char CLASS_NAME[] = "tovkDemo";

void create_main_window(InstanceHandle instance, int32_t show_command)
{
    WindowClass window_class{};
    window_class.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    window_class.window_proc = main_window_proc;
    window_class.class_extra = 0;
    window_class.window_extra = 0;
    window_class.instance = instance;
    window_class.icon = nullptr;
    window_class.cursor = cursor_load(nullptr, IDC_ARROW);
    window_class.background = static_cast<uintptr_t>(COLOR_WINDOW + 1);
    window_class.menu_name = nullptr;
    window_class.class_name = CLASS_NAME;
    window_register_class(&window_class);
    main_window = window_create(0, CLASS_NAME, window_title(), WS_OVERLAPPEDWINDOW, 0, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                nullptr, nullptr, instance, nullptr);
    window_show(main_window, show_command);
}

intptr_t main_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_DESTROY) {
        quit_requested = 1;
        message_post_quit(0);
    } else if (message == WM_PAINT) {
        if (window_get_update_rect(window, 0)) {
            PaintRecord paint{};
            // The empty begin and end pair validates the update region; without it the system
            // would keep producing WM_PAINT.
            window_begin_paint(window, &paint);
            window_end_paint(window, &paint);
        }
    } else if (message == WM_KEYDOWN && wparam == VK_ESCAPE) {
        if (escape_seen == 0) {
            set_show_state(2);
            escape_seen = 1;
        } else {
            quit_requested = 1;
        }
        // This does not stop the show after the first Escape, since the loop watches
        // quit_requested and not WM_QUIT.
        message_post_quit(0);
    }
    // Handled messages also go on to the default procedure. For WM_CLOSE it destroys the window,
    // which leads to the WM_DESTROY branch above.
    return window_default_proc(window, message, wparam, lparam);
}

void hide_cursor()
{
    // The count drops by one per call: from 0 the first call returns -1 and the loop ends.
    while (cursor_show(0) >= 0) {
    }
    cursor_set_pos(0, 239);
}

void show_cursor()
{
    while (cursor_show(1) < 0) {
    }
}
