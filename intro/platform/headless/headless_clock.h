// headless_clock.h -- the headless backend's clock: virtual, so runs stay deterministic and never
// wait in real time. It moves only when the virtual display waits for its refresh (an accepted flip
// or a vertical-blank wait, while flips wait), when the program waits for a time of it, and when a
// test moves it.
#pragma once

#include <cstdint>

// Back to 0 at a 60 Hz display whose flips wait for the refresh; no waits counted.
void headless_clock_reset();
// The refresh rate the display reports and waits for; 0: the display cannot tell it (waits then
// keep 60 Hz).
void headless_set_refresh_rate(uint32_t hz);
// With 0, flips and vertical-blank waits return at once, as where the display does not hold them.
void headless_set_flips_wait(int32_t wait);
// Moves the clock on by microseconds (a frame's work taking time).
void headless_clock_advance(uint64_t microseconds);
// The calls of clock_wait_until that had to wait, and the microseconds they waited in all.
uint32_t headless_clock_waits();
uint64_t headless_clock_waited();

// For the headless display: the rate it reports, and the wait for its next refresh.
uint32_t headless_refresh_rate();
void headless_wait_for_refresh();
