// headless_window.cpp -- the headless part of the emulated windows: scripted input, the log of what
// the program asked of its window, and a window creation that can be made to fail.
#include <cstdio>
#include <cstring>

#include "platform/headless/headless_clock.h"
#include "platform/headless/headless_platform.h"
#include "platform/std/window_emulation.h"

// Stands in for a real window system: the callbacks in window_backend write what the window
// emulation asks for into headless_log, and nothing is drawn. Messages scripted ahead wait in one
// array sorted by frame, and each poll counts a frame and posts the messages that have come due.
// headless_video_reset clears the log, the script and both switches, so it belongs before the
// scripting calls of a run.
static constexpr int32_t SCRIPT_SIZE = 64;

struct ScriptedEvent {
    uint32_t frame;
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

HeadlessVideoLog headless_log;

// Entries from script_next up to script_length are still to be sent. Slots before script_next are
// not used again until a reset, so SCRIPT_SIZE limits all messages scripted since then, not just
// the waiting ones.
static ScriptedEvent script[SCRIPT_SIZE];
static int32_t script_length = 0;
static int32_t script_next = 0;
static int32_t fail_create = 0;
static int32_t in_background = 0;

// A text too long for its log field is cut to fit and still ends in a null; a null text is logged
// as empty.
static void copy_text(char* target, size_t size, const char* text)
{
    std::snprintf(target, size, "%s", text ? text : "");
}

void headless_video_reset()
{
    headless_display_reset();
    headless_clock_reset();
    std::memset(&headless_log, 0, sizeof headless_log);
    emulated_windows_reset();
    script_length = 0;
    script_next = 0;
    fail_create = 0;
    in_background = 0;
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
    // With 5 and 9 waiting, a new 7 moves 9 up one slot and lands between them. Stopping at
    // script_next keeps sent entries in place, so a message for a past frame goes out at the next
    // poll.
    while (at > script_next && script[at - 1].frame > frame) {
        script[at] = script[at - 1];
        --at;
    }
    script[at] = ScriptedEvent{frame, message, wparam, lparam};
    ++script_length;
}

void headless_script_key_down(uint32_t frame, uint32_t key, int32_t repeat)
{
    // The low word is a repeat count of 1 and bit 16 makes the scan code 1, whatever the key.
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

void headless_set_foreground(int32_t ours)
{
    // Stored inverted so that the zero left by a reset means our window is in front.
    in_background = !ours;
}

static void log_move(PlatformWindow* window)
{
    ++headless_log.window_moves;
    headless_log.window_x = window->x;
    headless_log.window_y = window->y;
    headless_log.window_width = window->width;
    headless_log.window_height = window->height;
}

static void log_class(const WindowClass* window_class)
{
    ++headless_log.classes_registered;
    copy_text(headless_log.class_name, sizeof headless_log.class_name, window_class->class_name);
    headless_log.class_style = window_class->style;
    headless_log.class_background = window_class->background;
    headless_log.class_has_cursor = window_class->cursor != nullptr;
}

static int32_t create_window(PlatformWindow*, const char* class_name, const char* title, uint32_t style, int32_t x,
                             int32_t y, int32_t width, int32_t height)
{
    // Leaves before anything is logged, so windows_created counts successes only.
    if (fail_create) return 0;
    ++headless_log.windows_created;
    copy_text(headless_log.window_class, sizeof headless_log.window_class, class_name);
    copy_text(headless_log.window_title, sizeof headless_log.window_title, title);
    headless_log.window_style = style;
    headless_log.window_x = x;
    headless_log.window_y = y;
    headless_log.window_width = width == CW_USEDEFAULT ? 640 : width;
    headless_log.window_height = height == CW_USEDEFAULT ? 480 : height;
    return 1;
}

static int32_t show_window(PlatformWindow* window, int32_t show_command)
{
    headless_log.show_command = show_command;
    window->needs_paint = 1;
    return 0;
}

// Counts the frame and queues the scripted messages due by it for the newest live window.
static void poll_script()
{
    // The first poll after a reset is frame 0, as the count is read before it goes up.
    uint32_t frame = headless_log.polls++;
    while (script_next < script_length && script[script_next].frame <= frame) {
        const ScriptedEvent& event = script[script_next++];
        // script_next has already moved on, so a message that finds no live window is dropped, not
        // held back.
        WindowHandle target = emulated_window_find(nullptr);
        if (target) emulated_post(target, event.message, event.wparam, event.lparam);
    }
}

static void* begin_paint(PlatformWindow* window)
{
    if (window->needs_paint) ++headless_log.paints_validated;
    // The flag's address serves as a result that is never null; the flag itself is not cleared
    // here.
    return &window->needs_paint;
}

const WindowBackend window_backend = {
    .create = create_window,
    .show = show_window,
    .begin_paint = begin_paint,
    .poll = poll_script,
    .destroyed = [](PlatformWindow*) { ++headless_log.windows_destroyed; },
    .class_registered = log_class,
    .dispatching = [](const WindowMessage*) { ++headless_log.dispatched; },
    .quit_posted = [] { ++headless_log.quit_posts; },
    .moved = log_move,
    .foreground = []() -> WindowHandle { return in_background ? nullptr : emulated_window_find(nullptr); },
};
