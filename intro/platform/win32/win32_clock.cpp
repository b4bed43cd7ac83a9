// win32_clock.cpp -- the clock service on the performance counter; waits sleep in whole
// milliseconds at the system's finest timer resolution.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <mmsystem.h>

#include "platform/clock.h"

static LARGE_INTEGER frequency;
static int timer_fine = 0;

uint64_t clock_microseconds()
{
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    uint64_t per_second = static_cast<uint64_t>(frequency.QuadPart);
    return ticks / per_second * 1000000 + ticks % per_second * 1000000 / per_second;
}

void clock_wait_until(uint64_t until)
{
    if (!timer_fine) {
        // Sleep's default granularity (about 15.6 ms) is coarser than a frame.
        timeBeginPeriod(1);
        timer_fine = 1;
    }
    uint64_t now = clock_microseconds();
    if (until > now) Sleep(static_cast<DWORD>((until - now + 999) / 1000));
}
