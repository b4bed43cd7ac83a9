// sdl_window.cpp -- the SDL part of the emulated windows: the real window through SDL's video
// subsystem, and SDL's events turned into the messages the native system would queue.
#include <cstdio>
#include <cstring>

#include "platform/sdl/sdl_platform.h"

static int32_t video_started = 0;

// Starts SDL's video subsystem once, with the window class as the X11 window class; 0 on failure.
static int32_t sdl_video_start(const char* class_name)
{
    if (video_started) return 1;
    // Read when the video subsystem starts: the class X11 window managers group the window by.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", class_name, 1);
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "intro: no display: %s\n", SDL_GetError());
        return 0;
    }
    // Without a screen SDL falls back to drivers that show nothing: that is no display either.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        std::fprintf(stderr, "intro: no display to show the intro on\n");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    video_started = 1;
    return 1;
}

void sdl_window_free(PlatformWindow* window)
{
    if (window->alive || window->held_by_display || !window->native) return;
    SDL_DestroyWindow(sdl_window_of(window));
    window->native = nullptr;
}

// The window an SDL event belongs to; the newest live one for events of no window.
static WindowHandle window_of(uint32_t window_id)
{
    return emulated_window_find(window_id ? SDL_GetWindowFromID(window_id) : nullptr);
}

// Turns an SDL event into the message the native system would queue; 0 when it makes none.
static int32_t translate_event(const SDL_Event& event, WindowMessage* message)
{
    switch (event.type) {
    case SDL_KEYDOWN: {
        WindowHandle window = window_of(event.key.windowID);
        if (!window) return 0;
        intptr_t lparam = 1 | (static_cast<intptr_t>(event.key.keysym.scancode & 0xFF) << 16);
        if (event.key.repeat) lparam |= PREVIOUSLY_DOWN;
        if (event.key.keysym.sym == SDLK_ESCAPE) {
            *message = WindowMessage{window, WM_KEYDOWN, VK_ESCAPE, lparam};
            return 1;
        }
        if (event.key.keysym.sym == SDLK_F4 && (event.key.keysym.mod & KMOD_ALT)) {
            *message = WindowMessage{window, WM_SYSKEYDOWN, VK_F4, lparam | ALT_DOWN};
            return 1;
        }
        return 0;
    }
    case SDL_WINDOWEVENT: {
        WindowHandle window = window_of(event.window.windowID);
        if (!window) return 0;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            *message = WindowMessage{window, WM_CLOSE, 0, 0};
            return 1;
        }
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) window->needs_paint = 1;
        return 0;
    }
    case SDL_QUIT: {
        // The session or a signal asks the program to end: the same as closing its window.
        WindowHandle window = window_of(0);
        if (!window) return 0;
        *message = WindowMessage{window, WM_CLOSE, 0, 0};
        return 1;
    }
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        sdl_display_device_lost();
        return 0;
    default:
        return 0;
    }
}

static int32_t create_window(PlatformWindow* window, const char* class_name, const char* title, uint32_t, int32_t x,
                             int32_t y, int32_t width, int32_t height)
{
    if (!sdl_video_start(class_name)) return 0;
    // Default sizes are the desktop's: the window covers the screen even where no window manager
    // would make it full-screen.
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
        desktop.w = 640;
        desktop.h = 480;
    }
    if (width == CW_USEDEFAULT) width = desktop.w;
    if (height == CW_USEDEFAULT) height = desktop.h;
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x, y, width, height, SDL_WINDOW_HIDDEN);
    if (!sdl) {
        std::fprintf(stderr, "intro: no window: %s\n", SDL_GetError());
        return 0;
    }
    window->native = sdl;
    return 1;
}

static int32_t show_window(PlatformWindow* window, int32_t show_command)
{
    SDL_Window* sdl = sdl_window_of(window);
    int32_t was_visible = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0;
    if (show_command == 0) {
        SDL_HideWindow(sdl);
    } else {
        SDL_ShowWindow(sdl);
        SDL_RaiseWindow(sdl);
        window->needs_paint = 1;
    }
    return was_visible;
}

// With the queue empty, queues the first waiting SDL event that makes a message.
static void poll_events()
{
    if (!video_started || emulated_queue_length() > 0) return;
    SDL_Event event;
    WindowMessage message;
    while (SDL_PollEvent(&event)) {
        if (!translate_event(event, &message)) continue;
        emulated_post(message.window, message.message, message.wparam, message.lparam);
        return;
    }
}

// The display may still draw into a destroyed window until it is released: hidden now, freed then.
static void window_destroyed(PlatformWindow* window)
{
    if (window->held_by_display) {
        SDL_HideWindow(sdl_window_of(window));
    } else {
        sdl_window_free(window);
    }
}

static void* begin_paint(PlatformWindow* window)
{
    return window->native;
}

static void move_window(PlatformWindow* window)
{
    SDL_Window* sdl = sdl_window_of(window);
    if (!sdl) return;
    SDL_SetWindowPosition(sdl, window->x, window->y);
    SDL_SetWindowSize(sdl, window->width, window->height);
}

const WindowBackend window_backend = {
    .create = create_window,
    .show = show_window,
    .begin_paint = begin_paint,
    .poll = poll_events,
    .destroyed = window_destroyed,
    .moved = move_window,
};
