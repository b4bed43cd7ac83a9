// headless_video.h -- control of the headless window, cursor, message box and display: frame sink,
// scripted input, fault injection and a log of what the program did, for tests and the capture tool.
//
// Frames are counted by polls: the n-th call of message_peek since the last reset (0-based) is
// frame n, which matches the frame loop's one poll per frame. A scripted message enters the queue at
// its frame; messages already waiting come out first, as the native queue does.
#pragma once

#include <cstdint>

#include "platform/display_device.h"
#include "platform/window.h"

// Receives every presented frame: the new front buffer (rows pitch bytes apart, pitch may exceed
// width x 4), and the presentation's number (0 for the first since the display was created).
using HeadlessFrameSink = void (*)(const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch,
                                   uint32_t frame, void* context);

// Display set-up calls a test can make fail (with DDERR_GENERIC).
inline constexpr int32_t HEADLESS_STEP_NONE = 0;
inline constexpr int32_t HEADLESS_STEP_CREATE = 1;
inline constexpr int32_t HEADLESS_STEP_COOPERATIVE_LEVEL = 2;
inline constexpr int32_t HEADLESS_STEP_SET_MODE = 3;
inline constexpr int32_t HEADLESS_STEP_CREATE_SURFACE = 4;
inline constexpr int32_t HEADLESS_STEP_GET_ATTACHED = 5;

// Display device calls, in the order the log records them.
inline constexpr uint8_t HEADLESS_CALL_CREATE = 1;
inline constexpr uint8_t HEADLESS_CALL_COOPERATIVE_LEVEL = 2;
inline constexpr uint8_t HEADLESS_CALL_SET_MODE = 3;
inline constexpr uint8_t HEADLESS_CALL_CREATE_SURFACE = 4;
inline constexpr uint8_t HEADLESS_CALL_GET_ATTACHED = 5;
inline constexpr uint8_t HEADLESS_CALL_LOCK = 6;
inline constexpr uint8_t HEADLESS_CALL_UNLOCK = 7;
inline constexpr uint8_t HEADLESS_CALL_FLIP = 8;
inline constexpr uint8_t HEADLESS_CALL_RESTORE = 9;
inline constexpr uint8_t HEADLESS_CALL_RELEASE_BACK = 10;
inline constexpr uint8_t HEADLESS_CALL_RELEASE_PRIMARY = 11;
inline constexpr uint8_t HEADLESS_CALL_RELEASE_DEVICE = 12;
inline constexpr uint8_t HEADLESS_CALL_ENUM_MODES = 13;
inline constexpr uint8_t HEADLESS_CALL_GET_MODE = 14;
inline constexpr uint8_t HEADLESS_CALL_CREATE_CLIPPER = 15;
inline constexpr uint8_t HEADLESS_CALL_CLIPPER_WINDOW = 16;
inline constexpr uint8_t HEADLESS_CALL_SET_CLIPPER = 17;
inline constexpr uint8_t HEADLESS_CALL_BLT = 18;
inline constexpr uint8_t HEADLESS_CALL_WAIT_VERTICAL_BLANK = 19;
inline constexpr uint8_t HEADLESS_CALL_RELEASE_OFFSCREEN = 20;
inline constexpr uint8_t HEADLESS_CALL_RELEASE_CLIPPER = 21;

inline constexpr int32_t HEADLESS_CALL_LOG_SIZE = 4096;
inline constexpr int32_t HEADLESS_BOX_LOG_SIZE = 4;
inline constexpr int32_t HEADLESS_MODE_LIST_SIZE = 32;

struct HeadlessMessageBox {
    WindowHandle owner;
    uint32_t type;
    char text[256];
    char caption[128];
};

// What the program did since the last reset.
struct HeadlessVideoLog {
    // Window and messages.
    int32_t classes_registered;
    char class_name[64];  // of the last class registered
    uint32_t class_style;
    uintptr_t class_background;
    int32_t class_has_cursor;
    int32_t windows_created;
    int32_t windows_destroyed;
    char window_class[64];  // of the last window created
    char window_title[128];
    uint32_t window_style;
    int32_t window_x, window_y, window_width, window_height;  // as created or last moved
    uint32_t window_moves;
    int32_t show_command;  // of the last window_show
    uint32_t polls;  // message_peek calls: the frame count
    uint32_t dispatched;  // messages handed to a window procedure
    uint32_t quit_posts;
    uint32_t paints_validated;
    // Cursor.
    int32_t cursor_count;  // the display counter; hidden while below 0
    uint32_t cursor_show_calls;
    int32_t cursor_x, cursor_y;
    uint32_t cursor_moves;
    // Message boxes, the first HEADLESS_BOX_LOG_SIZE kept.
    int32_t box_count;
    HeadlessMessageBox boxes[HEADLESS_BOX_LOG_SIZE];
    // Display.
    int32_t devices_alive;
    int32_t surfaces_alive;
    uint32_t cooperative_flags;
    WindowHandle cooperative_window;
    uint32_t mode_width, mode_height, mode_bits;  // of the last mode set
    uint32_t modes_asked_for;  // set-mode calls, refused or not
    uint32_t surface_flags, surface_caps, surface_back_buffers;  // as asked for the primary
    uint32_t attached_caps;
    uint32_t offscreen_width, offscreen_height, offscreen_caps;  // as asked for the offscreen surface
    int32_t clippers_alive;
    WindowHandle clipper_window;
    int32_t clipper_attached;  // the clipper is set on the primary
    uint32_t lock_flags;
    uint32_t locks, failed_locks, lost_locks, unlocks, flips, busy_flips, lost_flips, restores;
    uint32_t blts;  // accepted blits onto the windowed screen
    uint32_t blt_flags;
    PixelRect blt_target;  // of the last blit asked for
    uint32_t frames_presented;
    uint32_t protocol_errors;  // lock while locked, unlock without lock or with another pointer, flip while locked
    int32_t call_count;  // calls beyond HEADLESS_CALL_LOG_SIZE are counted, not kept
    uint8_t calls[HEADLESS_CALL_LOG_SIZE];
};

// Back to the state of a fresh process: no classes, windows, messages, display or faults; cursor
// count 0; empty log; no sink; pitch width x 4; the clock at 0 (headless_clock.h).
void headless_video_reset();
const HeadlessVideoLog* headless_video_log();

void headless_set_frame_sink(HeadlessFrameSink sink, void* context);

// Scripted input for the most recently created window still alive at that frame. A key-down with
// repeat set is an auto-repeat (previous key state down). close is the user closing the window
// (system menu, Alt+F4): its default handling destroys the window.
void headless_script_key_down(uint32_t frame, uint32_t key, int32_t repeat);
void headless_script_close(uint32_t frame);

// The modes the display lists and the desktop's mode, for the displays created from now on. Only
// listed modes can be set (others answer DDERR_UNSUPPORTED). By default the desktop is 640 x 480 x
// 32 and the list holds 400 x 300 x 32, 640 x 480 x 32 and 640 x 480 x 16.
void headless_set_display_modes(const DisplayMode* modes, int32_t count, DisplayMode desktop);
// While set, another program holds exclusive full screen: asking for it answers
// DDERR_EXCLUSIVEMODEALREADYSET.
void headless_refuse_exclusive(int32_t refuse);
// The user switches to another program: every surface is lost (locks, flips and blits answer
// DDERR_SURFACELOST until it is restored); with mode_reset the desktop's mode comes back too, so
// restoring a full-screen primary answers DDERR_WRONGMODE until its mode is set again.
void headless_lose_surfaces(int32_t mode_reset);
// Surfaces of a 16-bit mode or desktop hold 565 pixels (green_bits 6, the default) or 555 (5); the
// sink receives their frames widened to 32 bits, each channel's top bits repeated into its low ones.
void headless_set_high_colour(int32_t green_bits);
// While 0, another program's window is in the foreground (window_foreground answers none).
void headless_set_foreground(int32_t ours);

// Fault injection.
void headless_fail_window_create(int32_t fail);
void headless_fail_display_step(int32_t step);
// The next count locks fail.
void headless_fail_locks(uint32_t count);
// The next flips answer DDERR_WASSTILLDRAWING count times before one is accepted.
void headless_flip_busy(uint32_t count);
// The next count flips answer DDERR_SURFACELOST and show nothing.
void headless_flip_lost(uint32_t count);
// The next count flips answer DDERR_GENERIC and show nothing.
void headless_flip_error(uint32_t count);
// The pitch in bytes of surfaces created from now on; 0 for width x 4. Padding bytes of each row
// beyond width x 4 start out as 0xCD.
void headless_set_pitch(int32_t pitch);
