// headless_wave_out.cpp -- the wave output service's hooks on a virtual sound card driven by the
// caller's clock, its controls, and the backend's sleep, which that clock wakes (see
// headless_audio.h).
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/headless/headless_audio.h"
#include "platform/std/wave_device.h"
#include "platform/threads.h"

static std::mutex device_mutex;
static std::condition_variable device_polled;
static std::condition_variable device_advanced;
static uint32_t open_result = MMSYSERR_NOERROR;
// Polls of the position, and their count at the last advance.
static uint64_t polls;
static uint64_t polls_at_advance;
static bool advanced;  // headless_audio_advance has run since the device was opened

// An advance whose two answering polls headless_audio_wait_polled waits for has not had them yet.
static bool lockstep_pending()
{
    return advanced && polls < polls_at_advance + 2;
}

static uint32_t open_card(const WaveFormat*)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (open_result == MMSYSERR_NOERROR) {
        polls = polls_at_advance = 0;
        advanced = false;
    }
    return open_result;
}

static void lock_card()
{
    device_mutex.lock();
}

static void unlock_card()
{
    device_mutex.unlock();
}

// headless_audio_wait_polled waits for exactly the second poll after an advance; waking it at others
// only costs time.
static void count_poll()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    polls++;
    if (polls == polls_at_advance + 2)
        device_polled.notify_all();
}

const WaveHooks platform_wave_hooks = {open_card, lock_card, unlock_card, nullptr, nullptr,
                                       nullptr,   nullptr,   count_poll,  wave_say_silent_on_stderr};

// The silent device follows the virtual clock: its moving on is an advance, as the card's is.
void headless_audio_clock_moved()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!wave_device_is_silent()) return;
    polls_at_advance = polls;
    advanced = true;
    device_advanced.notify_all();
}

void headless_audio_fail_open(bool fail)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    open_result = fail ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

void headless_audio_no_device(bool none)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    open_result = none ? MMSYSERR_NODRIVER : MMSYSERR_NOERROR;
}

bool headless_audio_is_open()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return wave_device_is_open();
}

bool headless_audio_is_silent()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return wave_device_is_silent();
}

bool headless_audio_is_playing()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return wave_device_playing() != nullptr;
}

WaveFormat headless_audio_format()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return wave_device_format();
}

const WaveHeader* headless_audio_header()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return wave_device_playing();
}

uint64_t headless_audio_position()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return wave_device_bytes_played();
}

void headless_audio_advance(uint32_t frames, int16_t* played)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    bool card = wave_device_is_open() && !wave_device_is_silent();
    polls_at_advance = polls;
    advanced = card;
    uint32_t frame_bytes = card ? wave_device_format().block_align : 4;
    auto* out = reinterpret_cast<char*>(played);
    uint64_t bytes = static_cast<uint64_t>(frames) * frame_bytes;
    uint64_t played_bytes = card ? wave_device_take(out, bytes) : 0;
    if (out)
        std::memset(out + played_bytes, 0, bytes - played_bytes);
    device_advanced.notify_all();
}

bool headless_audio_wait_polled(uint32_t timeout_ms)
{
    std::unique_lock<std::mutex> lock(device_mutex);
    return device_polled.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [] { return polls >= polls_at_advance + 2; });
}

// A sleep ends after ms or as soon as the card has moved and awaits its two polls: the audio thread
// then answers at once instead of at the end of its nap, as a real card's interrupt would wake it,
// so a lockstep caller never waits out the thread's sleep. Without advances it is a plain sleep of
// ms.
void thread_sleep(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(device_mutex);
    device_advanced.wait_for(lock, std::chrono::milliseconds(ms), [] { return lockstep_pending(); });
}
