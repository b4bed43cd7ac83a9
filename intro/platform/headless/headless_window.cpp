// headless_window.cpp -- windows, the message queue and scripted input without a window system.
#include <cstdio>
#include <cstring>

#include "platform/headless/headless_platform.h"
#include "platform/window.h"

struct PlatformInstance {
    int32_t unused;
};

struct PlatformWindow {
    int32_t alive;
    int32_t needs_paint;
    WindowProc proc;
};

static constexpr int32_t MAX_CLASSES = 8;
static constexpr int32_t MAX_WINDOWS = 8;
static constexpr int32_t QUEUE_SIZE = 256;
static constexpr int32_t SCRIPT_SIZE = 64;
static constexpr intptr_t ALT_DOWN = intptr_t{1} << 29;
static constexpr intptr_t PREVIOUSLY_DOWN = intptr_t{1} << 30;

struct RegisteredClass {
    char name[64];
    WindowProc proc;
};

struct ScriptedEvent {
    uint32_t frame;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

HeadlessVideoLog headless_log;

static PlatformInstance instance_record;
static RegisteredClass classes[MAX_CLASSES];
static int32_t class_count = 0;
static PlatformWindow windows[MAX_WINDOWS];
static int32_t window_count = 0;
static WindowMessage queue[QUEUE_SIZE];
static int32_t queue_head = 0;
static int32_t queue_length = 0;
static int32_t quit_pending = 0;
static ScriptedEvent script[SCRIPT_SIZE];
static int32_t script_length = 0;
static int32_t script_next = 0;
static int32_t fail_create = 0;

static void copy_text(char* target, size_t size, const char* text)
{
    std::snprintf(target, size, "%s", text ? text : "");
}

// The window scripted input goes to: the newest one still alive.
static WindowHandle input_window()
{
    for (int32_t i = window_count - 1; i >= 0; --i) {
        if (windows[i].alive) return &windows[i];
    }
    return nullptr;
}

static void post(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (queue_length == QUEUE_SIZE) return;  // a full queue drops the message, as the native one does
    queue[(queue_head + queue_length) % QUEUE_SIZE] = WindowMessage{window, message, wparam, lparam};
    ++queue_length;
}

int32_t headless_window_alive(WindowHandle window)
{
    return window != nullptr && window->alive;
}

void headless_video_reset()
{
    headless_display_reset();
    std::memset(&headless_log, 0, sizeof headless_log);
    std::memset(classes, 0, sizeof classes);
    std::memset(windows, 0, sizeof windows);
    class_count = 0;
    window_count = 0;
    queue_head = 0;
    queue_length = 0;
    quit_pending = 0;
    script_length = 0;
    script_next = 0;
    fail_create = 0;
}

const HeadlessVideoLog* headless_video_log()
{
    return &headless_log;
}

static void add_script(uint32_t frame, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (script_length == SCRIPT_SIZE) {
        std::fprintf(stderr, "headless: more than %d scripted messages\n", SCRIPT_SIZE);
        return;
    }
    // Kept in frame order; events of the same frame stay in the order they were scripted.
    int32_t at = script_length;
    while (at > script_next && script[at - 1].frame > frame) {
        script[at] = script[at - 1];
        --at;
    }
    script[at] = ScriptedEvent{frame, message, wparam, lparam};
    ++script_length;
}

void headless_script_key_down(uint32_t frame, uint32_t key, int32_t repeat)
{
    intptr_t lparam = 1 | (intptr_t{1} << 16);
    if (repeat) lparam |= PREVIOUSLY_DOWN;
    add_script(frame, WM_KEYDOWN, key, lparam);
}

void headless_script_close(uint32_t frame)
{
    add_script(frame, WM_CLOSE, 0, 0);
}

void headless_fail_window_create(int32_t fail)
{
    fail_create = fail;
}

InstanceHandle platform_instance()
{
    return &instance_record;
}

uint16_t window_register_class(const WindowClass* window_class)
{
    if (!window_class || !window_class->class_name || !window_class->window_proc || class_count == MAX_CLASSES) return 0;
    RegisteredClass* entry = &classes[class_count++];
    copy_text(entry->name, sizeof entry->name, window_class->class_name);
    entry->proc = window_class->window_proc;
    ++headless_log.classes_registered;
    copy_text(headless_log.class_name, sizeof headless_log.class_name, window_class->class_name);
    headless_log.class_style = window_class->style;
    headless_log.class_background = window_class->background;
    headless_log.class_has_cursor = window_class->cursor != nullptr;
    return static_cast<uint16_t>(class_count);
}

WindowHandle window_create(uint32_t, const char* class_name, const char* title, uint32_t style, int32_t x, int32_t y,
                           int32_t width, int32_t height, WindowHandle, void*, InstanceHandle, void*)
{
    if (fail_create || !class_name || window_count == MAX_WINDOWS) return nullptr;
    const RegisteredClass* found = nullptr;
    for (int32_t i = 0; i < class_count; ++i) {
        if (std::strcmp(classes[i].name, class_name) == 0) found = &classes[i];
    }
    if (!found) return nullptr;
    PlatformWindow* window = &windows[window_count++];
    window->alive = 1;
    window->needs_paint = 0;
    window->proc = found->proc;
    ++headless_log.windows_created;
    copy_text(headless_log.window_class, sizeof headless_log.window_class, class_name);
    copy_text(headless_log.window_title, sizeof headless_log.window_title, title);
    headless_log.window_style = style;
    headless_log.window_x = x;
    headless_log.window_y = y;
    headless_log.window_width = width == CW_USEDEFAULT ? 640 : width;
    headless_log.window_height = height == CW_USEDEFAULT ? 480 : height;
    return window;
}

int32_t window_show(WindowHandle window, int32_t show_command)
{
    if (!headless_window_alive(window)) return 0;
    headless_log.show_command = show_command;
    window->needs_paint = 1;
    return 0;
}

int32_t window_destroy(WindowHandle window)
{
    if (!headless_window_alive(window)) return 0;
    window->alive = 0;
    ++headless_log.windows_destroyed;
    // Messages still waiting for the window go with it.
    int32_t kept = 0;
    for (int32_t i = 0; i < queue_length; ++i) {
        WindowMessage message = queue[(queue_head + i) % QUEUE_SIZE];
        if (message.window != window) queue[(queue_head + kept++) % QUEUE_SIZE] = message;
    }
    queue_length = kept;
    window->proc(window, WM_DESTROY, 0, 0);
    return 1;
}

int32_t message_peek(WindowMessage* message, WindowHandle, uint32_t, uint32_t, uint32_t remove)
{
    uint32_t frame = headless_log.polls++;
    while (script_next < script_length && script[script_next].frame <= frame) {
        const ScriptedEvent& event = script[script_next++];
        WindowHandle target = input_window();
        if (target) post(target, event.message, event.wparam, event.lparam);
    }
    if (queue_length > 0) {
        *message = queue[queue_head];
        if (remove & PM_REMOVE) {
            queue_head = (queue_head + 1) % QUEUE_SIZE;
            --queue_length;
        }
        return 1;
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
    if (!message || !headless_window_alive(message->window)) return 0;
    ++headless_log.dispatched;
    return message->window->proc(message->window, message->message, message->wparam, message->lparam);
}

void message_post_quit(int32_t)
{
    ++headless_log.quit_posts;
    quit_pending = 1;
}

intptr_t window_default_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (!headless_window_alive(window)) return 0;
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
    return headless_window_alive(window) && window->needs_paint;
}

void* window_begin_paint(WindowHandle window, PaintRecord* paint)
{
    if (!headless_window_alive(window) || !paint) return nullptr;
    if (window->needs_paint) ++headless_log.paints_validated;
    window->needs_paint = 0;
    paint->context = &window->needs_paint;
    paint->erase = 0;
    return paint->context;
}

int32_t window_end_paint(WindowHandle window, const PaintRecord*)
{
    return headless_window_alive(window);
}
