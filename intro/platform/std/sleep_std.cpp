// sleep_std.cpp -- the thread service's sleep on the standard library's clock.
#include <chrono>
#include <thread>

#include "platform/threads.h"

void thread_sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
