// headless_wave_out.cpp -- the wave output service on a virtual device driven by the caller's
// clock, and the backend's sleep, which that clock wakes (see headless_audio.h).
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/headless/headless_audio.h"
#include "platform/std/wave_emulation.h"
#include "platform/threads.h"

struct WaveDevice {
    bool open;
    WaveFormat format;
    WaveHeader* playing;
    uint32_t offset;  // next byte of the playing buffer
    uint64_t position;
    uint64_t polls;
    uint64_t polls_at_advance;
    bool advanced;  // headless_audio_advance has run since the device was opened
};

static std::mutex device_mutex;
static std::condition_variable device_polled;
static std::condition_variable device_advanced;
static WaveDevice device;
static bool fail_open;

static bool valid(WaveDevice* handle)
{
    return handle == &device && device.open;
}

// An advance whose two answering polls headless_audio_wait_polled waits for has not had them yet.
static bool lockstep_pending()
{
    return device.advanced && device.polls < device.polls_at_advance + 2;
}

uint32_t wave_out_open(WaveDevice** handle, uint32_t, const WaveFormat* format, uintptr_t, uintptr_t, uint32_t)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!handle || !format)
        return MMSYSERR_INVALPARAM;
    if (fail_open)
        return MMSYSERR_NODRIVER;
    if (device.open)
        return MMSYSERR_ALLOCATED;
    if (format->format_tag != WAVE_FORMAT_PCM || format->block_align == 0)
        return MMSYSERR_INVALPARAM;
    device = WaveDevice{};
    device.open = true;
    device.format = *format;
    *handle = &device;
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_prepare_header(WaveDevice* handle, WaveHeader* header, uint32_t)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    header->flags |= WHDR_PREPARED;
    header->flags &= ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_write(WaveDevice* handle, WaveHeader* header, uint32_t)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header || !header->data || header->buffer_length < device.format.block_align)
        return MMSYSERR_INVALPARAM;
    if (!(header->flags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    header->flags &= ~WHDR_DONE;
    device.playing = header;
    device.offset = 0;
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_get_position(WaveDevice* handle, MediaTime* time, uint32_t)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!time)
        return MMSYSERR_INVALPARAM;
    time->type = TIME_BYTES;
    time->bytes = static_cast<uint32_t>(device.position);
    device.polls++;
    // headless_audio_wait_polled waits for exactly this poll; waking it at others only costs time.
    if (device.polls == device.polls_at_advance + 2)
        device_polled.notify_all();
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_unprepare_header(WaveDevice* handle, WaveHeader* header, uint32_t)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    if (device.playing == header)
        return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// Stops playback, marks the buffer done and brings the position back to 0.
uint32_t wave_out_reset(WaveDevice* handle)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (device.playing)
        device.playing->flags |= WHDR_DONE;
    device.playing = nullptr;
    device.offset = 0;
    device.position = 0;
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_close(WaveDevice* handle)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (device.playing)
        return WAVERR_STILLPLAYING;
    device = WaveDevice{};
    return MMSYSERR_NOERROR;
}

void headless_audio_fail_open(bool fail)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    fail_open = fail;
}

bool headless_audio_is_open()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return device.open;
}

bool headless_audio_is_playing()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return device.playing != nullptr;
}

WaveFormat headless_audio_format()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return device.open ? device.format : WaveFormat{};
}

const WaveHeader* headless_audio_header()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return device.playing;
}

uint64_t headless_audio_position()
{
    std::lock_guard<std::mutex> lock(device_mutex);
    return device.position;
}

void headless_audio_advance(uint32_t frames, int16_t* played)
{
    std::lock_guard<std::mutex> lock(device_mutex);
    device.polls_at_advance = device.polls;
    device.advanced = device.open;
    uint32_t frame_bytes = device.open ? device.format.block_align : 4;
    auto* out = reinterpret_cast<char*>(played);
    uint64_t bytes = static_cast<uint64_t>(frames) * frame_bytes;
    uint64_t played_bytes = wave_buffer_read(&device.playing, &device.offset, frame_bytes, out, bytes);
    device.position += played_bytes;
    if (out)
        std::memset(out + played_bytes, 0, bytes - played_bytes);
    device_advanced.notify_all();
}

bool headless_audio_wait_polled(uint32_t timeout_ms)
{
    std::unique_lock<std::mutex> lock(device_mutex);
    return device_polled.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                  [] { return device.polls >= device.polls_at_advance + 2; });
}

// A sleep ends after ms or as soon as the device has moved and awaits its two polls: the audio
// thread then answers at once instead of at the end of its nap, as a real card's interrupt would
// wake it, so a lockstep caller never waits out the thread's sleep. Without advances it is a plain
// sleep of ms.
void thread_sleep(uint32_t ms)
{
    std::unique_lock<std::mutex> lock(device_mutex);
    device_advanced.wait_for(lock, std::chrono::milliseconds(ms), [] { return lockstep_pending(); });
}
