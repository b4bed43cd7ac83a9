// win32_window.cpp -- the window, its message queue and painting on the native window calls.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/window.h"

namespace {

// The window procedure given at registration, looked up by the class atom of the window.
struct ClassProc {
    // Zero marks a free slot, which works because a successful registration never yields atom 0.
    ATOM atom;
    WindowProc proc;
};

// Four registrations can succeed; a fifth gets 0 from window_register_class without reaching the
// system.
constexpr int MAX_CLASSES = 4;

}  // namespace

// Static storage starts zeroed, so every slot is free at program start. Slots are filled in order
// and not released again.
static ClassProc class_procs[MAX_CLASSES];
// The last message removed from the queue, kept whole (time and cursor position) for translation
// and dispatch.
static MSG last_message;
// The paint record BeginPaint filled; EndPaint needs it back.
static PAINTSTRUCT paint_native;

// The handle is the native one under another type, so no lookup is needed and null stays null.
// message_peek relies on that: a null window there means any window of the thread.
static HWND native(WindowHandle window)
{
    return reinterpret_cast<HWND>(window);
}

static WindowHandle ours(HWND window)
{
    return reinterpret_cast<WindowHandle>(window);
}

// Slots with atom 0 are skipped, so an atom of 0 cannot match an unused slot and yields null like
// any unknown class.
static WindowProc proc_of_class(ATOM atom)
{
    for (const ClassProc& entry : class_procs) {
        if (entry.atom != 0 && entry.atom == atom) {
            return entry.proc;
        }
    }
    return nullptr;
}

// The procedure every class is registered with: hands the message to the class's own procedure.
static LRESULT CALLBACK window_proc_trampoline(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // The atom is read from the window itself, so one trampoline serves all classes without
    // per-window data.
    WindowProc proc = proc_of_class(static_cast<ATOM>(GetClassWord(window, GCW_ATOM)));
    if (proc == nullptr) {
        return DefWindowProcA(window, message, wparam, lparam);
    }
    return proc(ours(window), message, wparam, lparam);
}

// The native message for one of ours: the kept one when it is the same message, else rebuilt.
static MSG native_message(const WindowMessage* message)
{
    // WindowMessage has no room for the time and cursor position, so all four shared fields are
    // compared to decide whether last_message can supply them. A message altered by the caller
    // fails the test and is rebuilt, with its cursor position left at (0, 0).
    if (last_message.hwnd == native(message->window) && last_message.message == message->message &&
        last_message.wParam == message->wparam && last_message.lParam == message->lparam) {
        return last_message;
    }
    MSG msg{};
    msg.hwnd = native(message->window);
    msg.message = message->message;
    msg.wParam = message->wparam;
    msg.lParam = message->lparam;
    msg.time = static_cast<DWORD>(GetMessageTime());
    return msg;
}

InstanceHandle platform_instance()
{
    return reinterpret_cast<InstanceHandle>(GetModuleHandleA(nullptr));
}

uint16_t window_register_class(const WindowClass* window_class)
{
    ClassProc* slot = nullptr;
    for (ClassProc& entry : class_procs) {
        if (entry.atom == 0) {
            slot = &entry;
            break;
        }
    }
    // The slot is secured before the native call; otherwise a full table could leave a class
    // registered whose messages the trampoline cannot forward.
    if (slot == nullptr) {
        return 0;
    }
    WNDCLASSA native_class{};
    native_class.style = window_class->style;
    native_class.lpfnWndProc = window_proc_trampoline;
    native_class.cbClsExtra = window_class->class_extra;
    native_class.cbWndExtra = window_class->window_extra;
    native_class.hInstance = reinterpret_cast<HINSTANCE>(window_class->instance);
    native_class.hIcon = static_cast<HICON>(window_class->icon);
    native_class.hCursor = reinterpret_cast<HCURSOR>(window_class->cursor);
    native_class.hbrBackground = reinterpret_cast<HBRUSH>(window_class->background);
    native_class.lpszMenuName = window_class->menu_name;
    native_class.lpszClassName = window_class->class_name;
    // No window of the class can exist before registration returns, so recording the procedure
    // afterwards is early enough.
    ATOM atom = RegisterClassA(&native_class);
    // A failed registration, for instance of a name already in use, leaves the slot free for the
    // next attempt.
    if (atom != 0) {
        slot->proc = window_class->window_proc;
        slot->atom = atom;
    }
    return atom;
}

// CreateWindowExA sends messages such as WM_CREATE before it returns, and they already pass
// through the trampoline. The class procedure therefore runs before the caller has the new handle.
WindowHandle window_create(uint32_t ex_style, const char* class_name, const char* title, uint32_t style,
                           int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent,
                           void* menu, InstanceHandle instance, void* param)
{
    return ours(CreateWindowExA(ex_style, class_name, title, style, x, y, width, height, native(parent),
                                static_cast<HMENU>(menu), reinterpret_cast<HINSTANCE>(instance), param));
}

int32_t window_show(WindowHandle window, int32_t show_command)
{
    return ShowWindow(native(window), show_command);
}

int32_t window_destroy(WindowHandle window)
{
    return DestroyWindow(native(window));
}

int32_t message_peek(WindowMessage* message, WindowHandle window, uint32_t filter_min, uint32_t filter_max,
                     uint32_t remove)
{
    MSG msg;
    // With nothing waiting, both *message and last_message keep their earlier contents. WM_QUIT
    // counts as a message here and returns 1.
    if (!PeekMessageA(&msg, native(window), filter_min, filter_max, remove)) {
        return 0;
    }
    // Kept before returning so that message_translate and message_dispatch, called next with the
    // same message, find a match.
    last_message = msg;
    message->window = ours(msg.hwnd);
    message->message = msg.message;
    message->wparam = msg.wParam;
    message->lparam = msg.lParam;
    return 1;
}

// The character message is posted to the queue rather than returned, so a later message_peek
// delivers it. Translation must come before dispatch, and the key message itself stays unchanged.
int32_t message_translate(const WindowMessage* message)
{
    MSG msg = native_message(message);
    return TranslateMessage(&msg);
}

intptr_t message_dispatch(const WindowMessage* message)
{
    MSG msg = native_message(message);
    return DispatchMessageA(&msg);
}

// WM_QUIT surfaces only once the queue holds no other posted messages.
void message_post_quit(int32_t exit_code)
{
    PostQuitMessage(exit_code);
}

intptr_t window_default_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return DefWindowProcA(native(window), message, wparam, lparam);
}

int32_t window_get_update_rect(WindowHandle window, int32_t erase)
{
    // The null rectangle asks only whether an update region exists, not where it lies.
    return GetUpdateRect(native(window), nullptr, erase);
}

void* window_begin_paint(WindowHandle window, PaintRecord* paint)
{
    // There is one native record for all windows, so a second begin before the matching end
    // overwrites the first.
    HDC context = BeginPaint(native(window), &paint_native);
    paint->context = context;
    paint->erase = paint_native.fErase;
    return context;
}

int32_t window_end_paint(WindowHandle window, const PaintRecord* paint)
{
    // A different context means paint_native belongs to another begin. It is then replaced by a
    // blank record carrying only the caller's context.
    if (paint_native.hdc != paint->context) {
        paint_native = PAINTSTRUCT{};
        paint_native.hdc = static_cast<HDC>(paint->context);
    }
    return EndPaint(native(window), &paint_native);
}

int32_t window_adjust_rect(PixelRect* rect, uint32_t style, int32_t menu)
{
    // The rectangle grows outwards from the given position: a client area starting at (0, 0) comes
    // back with negative left and top, so the outer width is right minus left, not right alone.
    RECT native_rect = {rect->left, rect->top, rect->right, rect->bottom};
    BOOL done = AdjustWindowRect(&native_rect, style, menu);
    *rect = PixelRect{native_rect.left, native_rect.top, native_rect.right, native_rect.bottom};
    return done;
}

int32_t window_move(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, int32_t repaint)
{
    return MoveWindow(native(window), x, y, width, height, repaint);
}

int32_t window_client_to_screen(WindowHandle window, int32_t* x, int32_t* y)
{
    // Both coordinates are input and output: (0, 0) becomes the screen position of the client
    // area's top left corner.
    POINT point = {*x, *y};
    BOOL done = ClientToScreen(native(window), &point);
    *x = point.x;
    *y = point.y;
    return done;
}

WindowHandle window_foreground()
{
    return ours(GetForegroundWindow());
}
