// win32_threads.cpp -- the worker thread, its priority and sleeping on the native thread calls.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdlib>

#include "platform/threads.h"

// What a thread handle stands for: the native thread and the function it runs.
struct PlatformThread {
    HANDLE handle;
    ThreadFn fn;
    void* argument;
};

// The native start routine: runs the thread's own function.
static DWORD WINAPI thread_trampoline(LPVOID parameter)
{
    PlatformThread* thread = static_cast<PlatformThread*>(parameter);
    return thread->fn(thread->argument);
}

ThreadHandle thread_create(ThreadFn fn, void* argument)
{
    PlatformThread* thread = static_cast<PlatformThread*>(std::calloc(1, sizeof(PlatformThread)));
    if (thread == nullptr) {
        return nullptr;
    }
    thread->fn = fn;
    thread->argument = argument;
    thread->handle = CreateThread(nullptr, 0, thread_trampoline, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        std::free(thread);
        return nullptr;
    }
    return thread;
}

int32_t thread_set_priority(ThreadHandle thread, int32_t priority)
{
    return SetThreadPriority(thread->handle, priority);
}

void thread_close(ThreadHandle thread)
{
    if (thread == nullptr) {
        return;
    }
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    std::free(thread);
}

void thread_sleep(uint32_t ms)
{
    Sleep(ms);
}

// Windows has threads: the caller's own thread runs the loop.
int32_t thread_poll_start(PollFn, uint32_t)
{
    return 0;
}
