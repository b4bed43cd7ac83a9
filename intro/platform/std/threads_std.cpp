// threads_std.cpp -- the thread service on the standard library: std::thread and the system's
// real-time priority where the process may use it (the sleep is in sleep_std.cpp).
#include <new>
#include <system_error>
#include <thread>

#include "platform/threads.h"

#if __has_include(<pthread.h>)
#include <pthread.h>
#include <sched.h>
#define THREADS_STD_PTHREAD 1
#endif

struct PlatformThread {
    std::thread thread;
};

ThreadHandle thread_create(ThreadFn fn, void* argument)
{
    PlatformThread* handle = new (std::nothrow) PlatformThread;
    if (!handle)
        return nullptr;
    try {
        handle->thread = std::thread([fn, argument] { fn(argument); });
    } catch (const std::system_error&) {
        delete handle;
        return nullptr;
    }
    return handle;
}

// Real threads here: the caller's own thread runs the loop.
int32_t thread_poll_start(PollFn, uint32_t)
{
    return 0;
}

// Time-critical asks for the highest real-time priority, then the highest ordinary one; 1 when
// the thread got a raised priority, 0 when the system refused.
int32_t thread_set_priority(ThreadHandle thread, int32_t priority)
{
    if (!thread || priority <= THREAD_PRIORITY_NORMAL)
        return 0;
#ifdef THREADS_STD_PTHREAD
    pthread_t native = thread->thread.native_handle();
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(native, SCHED_FIFO, &param) == 0)
        return 1;
    param.sched_priority = sched_get_priority_max(SCHED_RR);
    if (pthread_setschedparam(native, SCHED_RR, &param) == 0)
        return 1;
#endif
    return 0;
}

void thread_close(ThreadHandle thread)
{
    if (!thread)
        return;
    if (thread->thread.joinable())
        thread->thread.join();
    delete thread;
}
