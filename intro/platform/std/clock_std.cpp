// clock_std.cpp -- the clock service on the standard library's steady clock.
#include <chrono>
#include <thread>

#include "platform/clock.h"

uint64_t clock_microseconds()
{
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

void clock_wait_until(uint64_t until)
{
    uint64_t now = clock_microseconds();
    if (until > now) std::this_thread::sleep_for(std::chrono::microseconds(until - now));
}
