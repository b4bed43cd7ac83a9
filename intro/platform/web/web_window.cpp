// web_window.cpp -- the page's part of the emulated windows: the page is the one window, its key
// presses become key messages (a held key's auto-repeat included) and leaving it destroys the window.
#include <emscripten.h>

#include "platform/std/window_emulation.h"
#include "platform/web/web_platform.h"

static int32_t keys_hooked = 0;

// Escape, with the browser's auto-repeat as a repeated key-down; Alt+F4 as the system key the
// native system would send. Other keys are the page's.
static int32_t key_down(int32_t key, int32_t repeat, int32_t alt)
{
    WindowHandle window = emulated_window_find(nullptr);
    if (!window) return 0;
    intptr_t lparam = 1;
    if (repeat) lparam |= PREVIOUSLY_DOWN;
    if (key == 1) {
        emulated_post(window, WM_KEYDOWN, VK_ESCAPE, lparam);
        return 1;
    }
    if (key == 2 && alt) {
        emulated_post(window, WM_SYSKEYDOWN, VK_F4, lparam | ALT_DOWN);
        return 1;
    }
    return 0;
}

// A tap on the page during the show: a press of Escape.
extern "C" EMSCRIPTEN_KEEPALIVE void web_press_escape()
{
    WindowHandle window = emulated_window_find(nullptr);
    if (window) emulated_post(window, WM_KEYDOWN, VK_ESCAPE, 1);
}

void web_window_page_left()
{
    WindowHandle window = emulated_window_find(nullptr);
    if (window) window_destroy(window);
}

static int32_t create_window(PlatformWindow* window, const char*, const char* title, uint32_t, int32_t, int32_t,
                             int32_t, int32_t)
{
    if (!keys_hooked) {
        web_keys_hook(key_down);
        keys_hooked = 1;
    }
    web_set_title(title ? title : "");
    window->native = window;
    return 1;
}

static int32_t show_window(PlatformWindow* window, int32_t)
{
    window->needs_paint = 1;
    return 1;  // the page is always shown
}

static void* begin_paint(PlatformWindow* window)
{
    return window->native;
}

const WindowBackend window_backend = {
    .create = create_window,
    .show = show_window,
    .begin_paint = begin_paint,
};
