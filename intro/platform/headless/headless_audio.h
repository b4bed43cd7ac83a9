// headless_audio.h -- control of the headless wave output device: a virtual sound card whose
// play position moves only when the caller advances its clock.
//
// The device plays the buffer handed to wave_out_write from its start, looping over it when the
// header carries WHDR_BEGINLOOP | WHDR_ENDLOOP and stopping at its end otherwise. Only one device
// is open at a time. Everything here is deterministic: nothing moves unless the caller asks.
//
// Lockstep with the audio thread: call headless_audio_advance, then headless_audio_wait_polled.
// The audio thread asks the device for its position, refills the ring behind it and sleeps
// before it asks again; so once the position has been asked for twice after an advance, the thread
// has seen the new position and finished the catch-up it caused. The backend's thread_sleep ends as
// soon as an advance awaits those two polls, so the thread answers at once and the caller never
// waits out its sleep; with no advance pending it sleeps its full time.
#pragma once

#include <cstdint>

#include "platform/wave_out.h"

// While set, wave_out_open fails with MMSYSERR_ERROR (a card that refuses to open).
void headless_audio_fail_open(bool fail);
// While set, the system has no sound card: wave_out_open opens the silent device, whose position
// follows the virtual clock (headless_clock.h) at the format's rate. Each move of that clock is an
// advance for the lockstep below.
void headless_audio_no_device(bool none);
bool headless_audio_is_open();
// True while the silent device is open.
bool headless_audio_is_silent();
// True while a buffer is being played.
bool headless_audio_is_playing();
// The format of the open device (zeros when none is open).
WaveFormat headless_audio_format();
// The header being played; none when nothing plays.
const WaveHeader* headless_audio_header();
// Bytes played since the device was opened (the full count; wave_out_get_position reports its low
// 32 bits).
uint64_t headless_audio_position();
// Plays frames frames: when played is given it receives them (2 x frames 16-bit values, left
// first), read from the playing buffer at the device's position; then the position moves on. While
// nothing plays, played receives silence and the position stays.
void headless_audio_advance(uint32_t frames, int16_t* played);
// Waits until wave_out_get_position has been called twice since the last advance (see above);
// false when timeout_ms pass first.
bool headless_audio_wait_polled(uint32_t timeout_ms);
// For the headless clock: it has moved on.
void headless_audio_clock_moved();
