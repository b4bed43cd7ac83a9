// web_platform.h -- what the web backend's files share: the page's JavaScript they call
// (web_library.js) and the hooks between the entry point, the window and the timer.
#pragma once

#include <cstdint>

extern "C" {
// The canvas: sized to width x height pixels; the page scales it.
void web_canvas_open(int32_t width, int32_t height);
// Puts width x height RGBA pixels (4 bytes each, rows back to back) on the canvas.
void web_canvas_put(const uint8_t* rgba, int32_t width, int32_t height);
// The page's title.
void web_set_title(const char* title);
// Hides (non-zero) or shows the mouse cursor over the page.
void web_cursor_hide(int32_t hidden);
// Shows a box with a caption, a text and an OK button over the page; it does not wait.
void web_message_box(const char* caption, const char* text);
// Calls page_left once when the page is being left.
void web_on_page_left(void (*page_left)());
// Tells the page the show has ended with code (0 after a normal end, -1 after a failed start-up).
void web_show_ended(int32_t code);
// Calls frame once every animation frame of the browser, from the next one on, until
// web_frames_stop (which may be called from within frame).
void web_frames_start(void (*frame)());
void web_frames_stop();
// Calls key_down(key, repeat, alt) for every key-down of Escape (key 1) or F4 (key 2) in the page,
// its browser default prevented where key_down returns non-zero; until web_keys_unhook.
void web_keys_hook(int32_t (*key_down)(int32_t key, int32_t repeat, int32_t alt));
void web_keys_unhook();
// Calls tick every ms milliseconds from now on (a later call replaces it; none stops it).
void web_timer_start(void (*tick)(), uint32_t ms);

// The sound device: 16-bit stereo at rate frames per second on WebAudio (an AudioWorklet, or a
// ScriptProcessor where there is none). 1 when it is open.
int32_t web_audio_open(int32_t rate);
// Starts playing frames frames of 16-bit stereo at ring from their start, looping over them, and
// brings the count of played frames back to 0.
void web_audio_play(const int16_t* ring, uint32_t frames);
// Stops playing (the ring is no longer read) and brings the count of played frames back to 0.
void web_audio_stop();
void web_audio_close();
// Frames the device has played since play started: what has reached the output, not what was sent.
uint32_t web_audio_played();
// Hands the device the ring's frames it will play next, a little ahead of what it has played.
void web_audio_pump();
}

// The page is being left: its window is destroyed.
void web_window_page_left();
// Every frame and from the timer: the poll handed to thread_poll_start, if one runs, then the sound
// device's pump.
void web_tick();
