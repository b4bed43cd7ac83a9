// web_clock.cpp -- the clock service in a page: the browser's clock; a wait returns at once, since
// the page's one thread must not block (the browser's animation frames pace the show).
#include <emscripten.h>

#include "platform/clock.h"

uint64_t clock_microseconds()
{
    return static_cast<uint64_t>(emscripten_get_now() * 1000.0);
}

void clock_wait_until(uint64_t)
{
}
