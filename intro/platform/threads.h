// threads.h -- one worker thread, its priority, and sleeping.
#pragma once

#include <cstdint>

struct PlatformThread;
using ThreadHandle = PlatformThread*;
using ThreadFn = uint32_t (*)(void* argument);

#ifndef THREAD_PRIORITY_TIME_CRITICAL
inline constexpr int32_t THREAD_PRIORITY_NORMAL = 0;
inline constexpr int32_t THREAD_PRIORITY_TIME_CRITICAL = 15;
#endif

// Starts fn(argument) on a new thread with the default stack; none on failure.
ThreadHandle thread_create(ThreadFn fn, void* argument);
// Raises the thread's priority where the system allows it; carries on silently where it does not.
int32_t thread_set_priority(ThreadHandle thread, int32_t priority);
// Forgets the handle; waits for a thread that has not returned yet to do so.
void thread_close(ThreadHandle thread);
// Sleeps the calling thread for about ms milliseconds.
void thread_sleep(uint32_t ms);

// A thread's loop body as one call: false once it has nothing more to do.
using PollFn = bool (*)();
// Where thread_create gives no thread because the system has none: the platform runs poll on its one
// thread instead, every frame and from a timer of about ms milliseconds, until poll returns false
// (a later call replaces it). Returns 1 when the platform runs it, 0 where it has threads (nothing
// is kept).
int32_t thread_poll_start(PollFn poll, uint32_t ms);
