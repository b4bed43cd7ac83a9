// win32_clock.cpp -- the clock service on the multimedia timer at its finest resolution (1 ms),
// counted from its first reading; waits sleep in whole milliseconds.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <mmsystem.h>

#include "platform/clock.h"

static DWORD origin = 0;
static int timer_fine = 0;

uint64_t clock_microseconds()
{
    if (!timer_fine) {
        // The timer's and Sleep's default granularity (about 15.6 ms) is coarser than a frame.
        timeBeginPeriod(1);
        origin = timeGetTime();
        timer_fine = 1;
    }
    // Milliseconds since the first reading, in 32 bits: good for 49 days of running.
    return static_cast<uint64_t>(timeGetTime() - origin) * 1000;
}

void clock_wait_until(uint64_t until)
{
    uint64_t now = clock_microseconds();
    if (until > now) Sleep(static_cast<DWORD>(static_cast<uint32_t>(until - now) / 1000 + 1));
}
