// web_threads.cpp -- the thread service in a page's one thread: no thread is started; the poll
// handed over in its place runs every frame and from a timer.
#include "platform/threads.h"
#include "platform/web/web_platform.h"

#include <emscripten.h>

static PollFn running_poll = nullptr;

ThreadHandle thread_create(ThreadFn, void*)
{
    return nullptr;
}

int32_t thread_set_priority(ThreadHandle, int32_t)
{
    return 0;
}

void thread_close(ThreadHandle)
{
}

// The page's thread must not block: a short busy wait.
void thread_sleep(uint32_t ms)
{
    double until = emscripten_get_now() + ms;
    while (emscripten_get_now() < until) {
    }
}

int32_t thread_poll_start(PollFn poll, uint32_t ms)
{
    running_poll = poll;
    web_timer_start(web_tick, ms);
    return 1;
}

void web_tick()
{
    if (running_poll && !running_poll()) running_poll = nullptr;
    web_audio_pump();
}
