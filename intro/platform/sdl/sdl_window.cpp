// sdl_window.cpp -- the window, its message queue and the keyboard through SDL's video subsystem.
#include <cstdio>
#include <cstring>

#include "platform/sdl/sdl_platform.h"

struct PlatformInstance {
    int32_t unused;
};

static constexpr int32_t MAX_CLASSES = 8;
static constexpr int32_t MAX_WINDOWS = 8;
static constexpr int32_t QUEUE_SIZE = 256;
static constexpr intptr_t ALT_DOWN = intptr_t{1} << 29;
static constexpr intptr_t PREVIOUSLY_DOWN = intptr_t{1} << 30;

struct RegisteredClass {
    char name[64];
    WindowProc proc;
};

static PlatformInstance instance_record;
static RegisteredClass classes[MAX_CLASSES];
static int32_t class_count = 0;
static PlatformWindow windows[MAX_WINDOWS];
static int32_t window_count = 0;
static WindowMessage queue[QUEUE_SIZE];
static int32_t queue_head = 0;
static int32_t queue_length = 0;
static int32_t quit_pending = 0;
static int32_t video_started = 0;

static int32_t alive(WindowHandle window)
{
    return window != nullptr && window->alive;
}

int32_t sdl_video_start(const char* class_name)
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
    if (window->alive || window->held_by_display || !window->sdl) return;
    SDL_DestroyWindow(window->sdl);
    window->sdl = nullptr;
}

// The window an SDL event belongs to; the newest live one for events of no window.
static WindowHandle window_of(uint32_t window_id)
{
    SDL_Window* sdl = window_id ? SDL_GetWindowFromID(window_id) : nullptr;
    for (int32_t i = window_count - 1; i >= 0; --i) {
        if (windows[i].alive && (!sdl || windows[i].sdl == sdl)) return &windows[i];
    }
    return nullptr;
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

InstanceHandle platform_instance()
{
    return &instance_record;
}

uint16_t window_register_class(const WindowClass* window_class)
{
    if (!window_class || !window_class->class_name || !window_class->window_proc || class_count == MAX_CLASSES) return 0;
    RegisteredClass* entry = &classes[class_count++];
    std::snprintf(entry->name, sizeof entry->name, "%s", window_class->class_name);
    entry->proc = window_class->window_proc;
    return static_cast<uint16_t>(class_count);
}

WindowHandle window_create(uint32_t, const char* class_name, const char* title, uint32_t, int32_t x, int32_t y,
                           int32_t width, int32_t height, WindowHandle, void*, InstanceHandle, void*)
{
    if (!class_name || window_count == MAX_WINDOWS) return nullptr;
    const RegisteredClass* found = nullptr;
    for (int32_t i = 0; i < class_count; ++i) {
        if (std::strcmp(classes[i].name, class_name) == 0) found = &classes[i];
    }
    if (!found || !sdl_video_start(class_name)) return nullptr;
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
        return nullptr;
    }
    PlatformWindow* window = &windows[window_count++];
    *window = PlatformWindow{sdl, found->proc, 1, 0, 0};
    return window;
}

int32_t window_show(WindowHandle window, int32_t show_command)
{
    if (!alive(window)) return 0;
    int32_t was_visible = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN) != 0;
    if (show_command == 0) {
        SDL_HideWindow(window->sdl);
    } else {
        SDL_ShowWindow(window->sdl);
        SDL_RaiseWindow(window->sdl);
        window->needs_paint = 1;
    }
    return was_visible;
}

int32_t window_destroy(WindowHandle window)
{
    if (!alive(window)) return 0;
    window->alive = 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < queue_length; ++i) {
        WindowMessage message = queue[(queue_head + i) % QUEUE_SIZE];
        if (message.window != window) queue[(queue_head + kept++) % QUEUE_SIZE] = message;
    }
    queue_length = kept;
    window->proc(window, WM_DESTROY, 0, 0);
    // The display may still draw into it until it is released: hidden now, freed then.
    if (window->held_by_display) {
        SDL_HideWindow(window->sdl);
    } else {
        sdl_window_free(window);
    }
    return 1;
}

int32_t message_peek(WindowMessage* message, WindowHandle, uint32_t, uint32_t, uint32_t remove)
{
    if (queue_length > 0) {
        *message = queue[queue_head];
        if (remove & PM_REMOVE) {
            queue_head = (queue_head + 1) % QUEUE_SIZE;
            --queue_length;
        }
        return 1;
    }
    if (video_started) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (!translate_event(event, message)) continue;
            if (!(remove & PM_REMOVE) && queue_length < QUEUE_SIZE) {
                queue[(queue_head + queue_length++) % QUEUE_SIZE] = *message;
            }
            return 1;
        }
    }
    if (quit_pending) {
        *message = WindowMessage{nullptr, WM_QUIT, 0, 0};
        if (remove & PM_REMOVE) quit_pending = 0;
        return 1;
    }
    for (int32_t i = 0; i < window_count; ++i) {
        if (windows[i].alive && windows[i].needs_paint) {
            *message = WindowMessage{&windows[i], WM_PAINT, 0, 0};
            return 1;
        }
    }
    return 0;
}

int32_t message_translate(const WindowMessage* message)
{
    return message && message->message == WM_KEYDOWN;
}

intptr_t message_dispatch(const WindowMessage* message)
{
    if (!message || !alive(message->window)) return 0;
    return message->window->proc(message->window, message->message, message->wparam, message->lparam);
}

void message_post_quit(int32_t)
{
    quit_pending = 1;
}

intptr_t window_default_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (!alive(window)) return 0;
    if (message == WM_CLOSE) {
        window_destroy(window);
    } else if (message == WM_SYSKEYDOWN && wparam == VK_F4 && (lparam & ALT_DOWN)) {
        window->proc(window, WM_CLOSE, 0, 0);
    } else if (message == WM_PAINT) {
        window->needs_paint = 0;
    }
    return 0;
}

int32_t window_get_update_rect(WindowHandle window, int32_t)
{
    return alive(window) && window->needs_paint;
}

void* window_begin_paint(WindowHandle window, PaintRecord* paint)
{
    if (!alive(window) || !paint) return nullptr;
    window->needs_paint = 0;
    paint->context = window->sdl;
    paint->erase = 0;
    return paint->context;
}

int32_t window_end_paint(WindowHandle window, const PaintRecord*)
{
    return alive(window);
}
