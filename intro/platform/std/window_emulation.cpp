// window_emulation.cpp -- the window service over an emulated window system: classes, windows, the
// message queue and the default window procedure, shared by the backends that have no native one.
#include "platform/std/window_emulation.h"

#include <cstdio>
#include <cstring>

struct PlatformInstance {
    int32_t unused;
};

struct RegisteredClass {
    char name[64];
    WindowProc proc;
};

static constexpr int32_t MAX_CLASSES = 8;
static constexpr int32_t MAX_WINDOWS = 8;
static constexpr int32_t QUEUE_SIZE = 256;

// Nothing reads or writes its field; the address alone serves as the instance handle.
static PlatformInstance instance_record;
static RegisteredClass classes[MAX_CLASSES];
static int32_t class_count = 0;
// Slots are filled in creation order and not reused after a destroy, so an old handle still points
// at a record whose alive is 0. MAX_WINDOWS therefore limits windows created since the last reset,
// not windows open at once.
static PlatformWindow windows[MAX_WINDOWS];
static int32_t window_count = 0;
static WindowMessage queue[QUEUE_SIZE];
// The queue is a ring: queue_head is the oldest message and the next free slot lies queue_length
// further on. With head 250 and length 10, the next message goes to slot 4.
static int32_t queue_head = 0;
static int32_t queue_length = 0;
// Kept outside the queue so that a full queue cannot drop the quit and waiting messages go first.
static int32_t quit_pending = 0;

int32_t emulated_window_alive(WindowHandle window)
{
    return window != nullptr && window->alive;
}

WindowHandle emulated_window_find(const void* native)
{
    // Runs backwards because later slots hold newer windows.
    for (int32_t i = window_count - 1; i >= 0; --i) {
        if (windows[i].alive && (!native || windows[i].native == native)) return &windows[i];
    }
    return nullptr;
}

void emulated_post(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (queue_length == QUEUE_SIZE) return;
    queue[(queue_head + queue_length) % QUEUE_SIZE] = WindowMessage{window, message, wparam, lparam};
    ++queue_length;
}

int32_t emulated_queue_length()
{
    return queue_length;
}

// Runs no window procedure and tells the backend nothing; native windows still referenced by the
// records are not freed here.
void emulated_windows_reset()
{
    std::memset(classes, 0, sizeof classes);
    std::memset(windows, 0, sizeof windows);
    class_count = 0;
    window_count = 0;
    queue_head = 0;
    queue_length = 0;
    quit_pending = 0;
}

InstanceHandle platform_instance()
{
    return &instance_record;
}

uint16_t window_register_class(const WindowClass* window_class)
{
    if (!window_class || !window_class->class_name || !window_class->window_proc || class_count == MAX_CLASSES) return 0;
    RegisteredClass* entry = &classes[class_count++];
    // Copied by hand, cut where the name is full: printf's formatter would add some 6 KB to the page.
    size_t length = std::strlen(window_class->class_name);
    if (length > sizeof entry->name - 1) length = sizeof entry->name - 1;
    std::memcpy(entry->name, window_class->class_name, length);
    entry->name[length] = 0;
    entry->proc = window_class->window_proc;
    if (window_backend.class_registered) window_backend.class_registered(window_class);
    return static_cast<uint16_t>(class_count);
}

WindowHandle window_create(uint32_t, const char* class_name, const char* title, uint32_t style, int32_t x, int32_t y,
                           int32_t width, int32_t height, WindowHandle, void*, InstanceHandle, void*)
{
    if (!class_name || window_count == MAX_WINDOWS) return nullptr;
    const RegisteredClass* found = nullptr;
    for (int32_t i = 0; i < class_count; ++i) {
        // The search goes on after a match, so of two classes with the same name the later one is
        // used.
        if (std::strcmp(classes[i].name, class_name) == 0) found = &classes[i];
    }
    if (!found) return nullptr;
    PlatformWindow* window = &windows[window_count];
    *window = PlatformWindow{found->proc, 0, 0, nullptr, 0, x, y, width, height};
    // The slot counts only once the backend succeeds; after a failure the next create overwrites
    // it. Until then the window is not alive and emulated_window_find skips it.
    if (!window_backend.create(window, class_name, title, style, x, y, width, height)) return nullptr;
    window->alive = 1;
    ++window_count;
    return window;
}

int32_t window_show(WindowHandle window, int32_t show_command)
{
    if (!emulated_window_alive(window)) return 0;
    return window_backend.show(window, show_command);
}

int32_t window_destroy(WindowHandle window)
{
    if (!emulated_window_alive(window)) return 0;
    // Cleared before the procedure runs, so a window_destroy called from within WM_DESTROY returns
    // 0 instead of recursing.
    window->alive = 0;
    // Messages still waiting for the window go with it.
    int32_t kept = 0;
    // Compacts in place and keeps the order: kept never passes i, so no unread message is
    // overwritten. Destroying A with A, B, A queued leaves B at the head and length 1.
    for (int32_t i = 0; i < queue_length; ++i) {
        WindowMessage message = queue[(queue_head + i) % QUEUE_SIZE];
        if (message.window != window) queue[(queue_head + kept++) % QUEUE_SIZE] = message;
    }
    queue_length = kept;
    // Called directly, since message_dispatch refuses a window that is no longer alive. The
    // backend is told afterwards, so its native window still exists during WM_DESTROY.
    window->proc(window, WM_DESTROY, 0, 0);
    if (window_backend.destroyed) window_backend.destroyed(window);
    return 1;
}

// Queued messages first, then the pending quit, then WM_PAINT for a window needing paint (which
// stays until the paint validates it).
int32_t message_peek(WindowMessage* message, WindowHandle, uint32_t, uint32_t, uint32_t remove)
{
    if (window_backend.poll) window_backend.poll();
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
    // Paint messages are made up here and not queued, so PM_REMOVE does not take them away: the
    // same window is reported again until needs_paint is cleared.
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
    // Only reports whether the message is a key press; no character message is queued.
    return message && message->message == WM_KEYDOWN;
}

intptr_t message_dispatch(const WindowMessage* message)
{
    // WM_QUIT carries no window and ends here, as does a message whose window was destroyed after
    // it was peeked.
    if (!message || !emulated_window_alive(message->window)) return 0;
    if (window_backend.dispatching) window_backend.dispatching(message);
    return message->window->proc(message->window, message->message, message->wparam, message->lparam);
}

void message_post_quit(int32_t)
{
    if (window_backend.quit_posted) window_backend.quit_posted();
    // A flag, not a count: several calls before the quit is taken give one WM_QUIT. The exit code
    // is dropped and its wparam is 0.
    quit_pending = 1;
}

intptr_t window_default_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (!emulated_window_alive(window)) return 0;
    if (message == WM_CLOSE) {
        window_destroy(window);
    } else if (message == WM_SYSKEYDOWN && wparam == VK_F4 && (lparam & ALT_DOWN)) {
        // Goes through the window's own procedure, which can handle WM_CLOSE itself; only if that
        // passes it back here is the window destroyed.
        window->proc(window, WM_CLOSE, 0, 0);
    } else if (message == WM_PAINT) {
        // A procedure that leaves WM_PAINT to the default must still validate, or message_peek
        // would report it endlessly.
        window->needs_paint = 0;
    }
    return 0;
}

int32_t window_get_update_rect(WindowHandle window, int32_t)
{
    return emulated_window_alive(window) && window->needs_paint;
}

void* window_begin_paint(WindowHandle window, PaintRecord* paint)
{
    if (!emulated_window_alive(window) || !paint) return nullptr;
    paint->context = window_backend.begin_paint(window);
    // Cleared after the backend call, which may still look at the flag; a repaint requested while
    // drawing sets it again and is kept.
    window->needs_paint = 0;
    paint->erase = 0;
    return paint->context;
}

int32_t window_end_paint(WindowHandle window, const PaintRecord*)
{
    return emulated_window_alive(window);
}

int32_t window_adjust_rect(PixelRect* rect, uint32_t, int32_t)
{
    // Emulated windows have no frame, so the client rectangle is already the window rectangle and
    // stays unchanged.
    return rect != nullptr;
}

int32_t window_move(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, int32_t)
{
    if (!emulated_window_alive(window)) return 0;
    window->x = x;
    window->y = y;
    window->width = width;
    window->height = height;
    // Comes after the record is updated because the backend is passed only the window and reads
    // the new place from it.
    if (window_backend.moved) window_backend.moved(window);
    return 1;
}

// The client area starts at the window's corner: in a window at 100, 50 the point 10, 20 becomes
// 110, 70.
int32_t window_client_to_screen(WindowHandle window, int32_t* x, int32_t* y)
{
    if (!emulated_window_alive(window)) return 0;
    *x += window->x;
    *y += window->y;
    return 1;
}

WindowHandle window_foreground()
{
    return window_backend.foreground ? window_backend.foreground() : emulated_window_find(nullptr);
}
