// window.h -- the one top-level window, its message queue and the window procedure.
//
// Each operation is a plain function standing 1:1 for the native call it is named after, so a
// native backend is a thin mapping and the other backends behave the same way. Message and style
// numbers equal the native ones. Main thread only.
#pragma once

#include <cstdint>

struct PlatformWindow;
struct PlatformInstance;
struct PlatformCursor;
using WindowHandle = PlatformWindow*;
using InstanceHandle = PlatformInstance*;
using CursorHandle = PlatformCursor*;

// A window procedure: (window, message, first parameter, second parameter) -> result.
using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// The native headers define these as macros; where one of them is included first, its values
// (the same numbers) are used.
#ifndef WM_DESTROY
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_F4 = 0x73;
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
inline constexpr uint32_t CS_OWNDC = 0x0020;
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000u);
inline constexpr int32_t COLOR_WINDOW = 5;
inline constexpr int32_t SW_SHOWDEFAULT = 10;
inline constexpr uint32_t PM_REMOVE = 0x0001;
inline constexpr uintptr_t IDC_ARROW = 32512;
inline constexpr uint32_t MB_OK = 0x00000000;
#endif

// The class record handed to window_register_class (the fields of the native WNDCLASS).
struct WindowClass {
    uint32_t style;
    WindowProc window_proc;
    int32_t class_extra;
    int32_t window_extra;
    InstanceHandle instance;
    void* icon;
    CursorHandle cursor;
    uintptr_t background;  // a system colour index + 1, or a brush
    const char* menu_name;
    const char* class_name;
};

// One message of the thread's queue.
struct WindowMessage {
    WindowHandle window;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// A rectangle of the screen or of a surface in pixels, right and bottom exclusive (the native RECT).
struct PixelRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Paint record filled by window_begin_paint; the show only validates the update region.
struct PaintRecord {
    void* context;
    int32_t erase;
};

// The instance handle of the running program (what the native entry point receives).
InstanceHandle platform_instance();

// Registers a window class; returns non-zero on success.
uint16_t window_register_class(const WindowClass* window_class);

// Creates a top-level window of a registered class; none on failure. The window procedure may be
// called from inside this call.
WindowHandle window_create(uint32_t ex_style, const char* class_name, const char* title, uint32_t style,
                           int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent,
                           void* menu, InstanceHandle instance, void* param);

// Shows the window with a show command; returns whether it was visible before.
int32_t window_show(WindowHandle window, int32_t show_command);

// Destroys the window; its procedure receives WM_DESTROY from inside this call.
int32_t window_destroy(WindowHandle window);

// Removes at most one waiting message of the thread's queue without blocking; returns 1 when a
// message was removed (PM_REMOVE) into *message, 0 when the queue was empty.
int32_t message_peek(WindowMessage* message, WindowHandle window, uint32_t filter_min, uint32_t filter_max,
                     uint32_t remove);

// Turns key messages into character messages where the system does so.
int32_t message_translate(const WindowMessage* message);

// Hands a message to the procedure of its window and returns the procedure's result.
intptr_t message_dispatch(const WindowMessage* message);

// Posts a quit message to the thread's queue.
void message_post_quit(int32_t exit_code);

// The default handling of every message a window procedure does not consume.
intptr_t window_default_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Returns non-zero when the window has an update region; erase asks to erase its background.
int32_t window_get_update_rect(WindowHandle window, int32_t erase);
void* window_begin_paint(WindowHandle window, PaintRecord* paint);
int32_t window_end_paint(WindowHandle window, const PaintRecord* paint);

// Grows rect, a client area, to the window rectangle of a window of this style (AdjustWindowRect).
int32_t window_adjust_rect(PixelRect* rect, uint32_t style, int32_t menu);
// Moves and sizes the window: its outer rectangle (MoveWindow).
int32_t window_move(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, int32_t repaint);
// Turns a point of the window's client area into screen coordinates (ClientToScreen).
int32_t window_client_to_screen(WindowHandle window, int32_t* x, int32_t* y);
// The window the user is working with (GetForegroundWindow); none while another program has it.
WindowHandle window_foreground();
