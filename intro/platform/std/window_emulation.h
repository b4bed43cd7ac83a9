// window_emulation.h -- the native window system emulated for the backends that have none: registered
// classes, window records with their procedures, the thread's message queue with its pending quit and
// paint messages. Internal to the platform layer; each backend adds its own part through window_backend.
#pragma once

#include "platform/window.h"

// Bits of a key message's second parameter.
inline constexpr intptr_t ALT_DOWN = intptr_t{1} << 29;
inline constexpr intptr_t PREVIOUSLY_DOWN = intptr_t{1} << 30;

struct PlatformWindow {
    WindowProc proc;
    int32_t alive;  // 0 once destroyed
    int32_t needs_paint;
    void* native;  // the backend's own window; none where it has none, or once that is freed
    int32_t held_by_display;  // the display draws into it: its native window goes when the display is released
    int32_t x, y, width, height;  // on the screen, as created or last moved; emulated windows have no frame
};

// What a backend adds to the emulation; the entries set to none here are optional.
struct WindowBackend {
    // Makes the backend's part of a new window of a registered class; 0 when it cannot.
    int32_t (*create)(PlatformWindow* window, const char* class_name, const char* title, uint32_t style,
                      int32_t x, int32_t y, int32_t width, int32_t height);
    // Shows a live window with a show command; returns whether it was visible before.
    int32_t (*show)(PlatformWindow* window, int32_t show_command);
    // A paint of a live window begins (its update region not yet validated); returns the paint context.
    void* (*begin_paint)(PlatformWindow* window);
    // Called on every message_peek before the queue is read: puts the backend's own input into it.
    void (*poll)() = nullptr;
    // The window's procedure has received WM_DESTROY.
    void (*destroyed)(PlatformWindow* window) = nullptr;
    // Told of a class registered, a message about to be dispatched, a quit message posted.
    void (*class_registered)(const WindowClass* window_class) = nullptr;
    void (*dispatching)(const WindowMessage* message) = nullptr;
    void (*quit_posted)() = nullptr;
    // A live window was moved or sized (its record already holds the new place).
    void (*moved)(PlatformWindow* window) = nullptr;
    // The window in the foreground; without this entry the newest live window.
    WindowHandle (*foreground)() = nullptr;
};

// Defined by the backend.
extern const WindowBackend window_backend;

// 1 for a window created and not yet destroyed.
int32_t emulated_window_alive(WindowHandle window);
// The newest live window whose native window is the one given; the newest live one for none.
WindowHandle emulated_window_find(const void* native);
// Appends a message to the queue; a full queue drops it, as the native one does.
void emulated_post(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
// Messages waiting in the queue.
int32_t emulated_queue_length();
// Back to no classes, windows or messages and no pending quit.
void emulated_windows_reset();
