// headless_clock.cpp -- the virtual clock of the headless backend (see headless_clock.h).
#include "platform/headless/headless_clock.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/headless/headless_audio.h"

static std::atomic<uint64_t> now{0};
static uint32_t refresh_hz = 60;
static int32_t flips_wait = 1;
static uint32_t waits = 0;
static uint64_t waited = 0;

void headless_clock_reset()
{
    now.store(0);
    refresh_hz = 60;
    flips_wait = 1;
    waits = 0;
    waited = 0;
}

void headless_set_refresh_rate(uint32_t hz)
{
    refresh_hz = hz;
}

void headless_set_flips_wait(int32_t wait)
{
    flips_wait = wait;
}

void headless_clock_advance(uint64_t microseconds)
{
    now.fetch_add(microseconds);
    headless_audio_clock_moved();
}

uint32_t headless_clock_waits()
{
    return waits;
}

uint64_t headless_clock_waited()
{
    return waited;
}

uint32_t headless_refresh_rate()
{
    return refresh_hz;
}

// The next whole refresh period after now, as a display's vertical blank.
void headless_wait_for_refresh()
{
    if (!flips_wait) return;
    uint64_t period = 1000000 / (refresh_hz ? refresh_hz : 60);
    uint64_t at = now.load();
    now.store((at / period + 1) * period);
    headless_audio_clock_moved();
}

uint64_t clock_microseconds()
{
    return now.load();
}

void clock_wait_until(uint64_t until)
{
    uint64_t at = now.load();
    if (until <= at) return;
    ++waits;
    waited += until - at;
    now.store(until);
    headless_audio_clock_moved();
}
