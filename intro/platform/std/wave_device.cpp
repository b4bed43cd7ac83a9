// wave_device.cpp -- the shared wave output rules and the silent device (see wave_device.h).
#include "platform/std/wave_device.h"

#include <atomic>

#include "platform/clock.h"

struct WaveDevice {
    const WaveHooks* hooks;
    bool open;
    bool silent;  // no system device: the position runs on the clock
    WaveFormat format;
    WaveHeader* playing;
    uint32_t offset;  // next byte of the playing buffer
    uint64_t position;  // bytes played since the device was opened
    uint64_t started;  // silent: the clock when the buffer started playing
    uint64_t clock_frames;  // silent: the frames the clock has moved through since then
};

static WaveDevice device;
static std::atomic_flag busy = ATOMIC_FLAG_INIT;

// The state is changed under the system's lock (where it has a thread of its own) and then under
// our own, so that the silent device's polls from the audio thread and the main thread's calls meet
// safely; wave_device_take, already inside the system's lock, takes only our own.
static void hold_state()
{
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
}

static void release_state()
{
    busy.clear(std::memory_order_release);
}

struct Guard {
    bool system;
    Guard() : system(device.open && !device.silent && device.hooks->lock)
    {
        if (system) device.hooks->lock();
        hold_state();
    }
    ~Guard()
    {
        release_state();
        if (system) device.hooks->unlock();
    }
};

static bool valid(WaveDevice* handle)
{
    return handle == &device && device.open;
}

// Plays bytes through the playing buffer without the guard.
static uint64_t take(char* out, uint64_t bytes)
{
    uint64_t played = wave_buffer_read(&device.playing, &device.offset, device.format.block_align, out, bytes);
    device.position += played;
    return played;
}

// The silent device plays what the clock has moved through since the buffer started.
static void follow_clock()
{
    if (!device.playing) return;
    uint64_t frames = wave_clock_frames(clock_microseconds() - device.started, device.format.samples_per_second);
    take(nullptr, (frames - device.clock_frames) * device.format.block_align);
    device.clock_frames = frames;
}

uint32_t wave_device_open(const WaveHooks* hooks, WaveDevice** handle, const WaveFormat* format)
{
    if (!handle || !format)
        return MMSYSERR_INVALPARAM;
    if (device.open)
        return MMSYSERR_ALLOCATED;
    if (format->format_tag != WAVE_FORMAT_PCM || format->bits_per_sample != 16 || format->channels == 0 ||
        format->block_align == 0)
        return MMSYSERR_INVALPARAM;
    uint32_t result = hooks->open ? hooks->open(format) : MMSYSERR_NODRIVER;
    if (result != MMSYSERR_NOERROR && result != MMSYSERR_NODRIVER)
        return result;
    hold_state();
    device = WaveDevice{};
    device.hooks = hooks;
    device.open = true;
    device.silent = result == MMSYSERR_NODRIVER;
    device.format = *format;
    release_state();
    if (device.silent && hooks->say_silent)
        hooks->say_silent();
    *handle = &device;
    return MMSYSERR_NOERROR;
}

uint32_t wave_device_prepare(WaveDevice* handle, WaveHeader* header)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    header->flags = (header->flags | WHDR_PREPARED) & ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

uint32_t wave_device_write(WaveDevice* handle, WaveHeader* header)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header || !header->data || header->buffer_length < device.format.block_align)
        return MMSYSERR_INVALPARAM;
    if (!(header->flags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (!device.silent && device.hooks->play) {
        uint32_t result = device.hooks->play(header);
        if (result != MMSYSERR_NOERROR)
            return result;
    }
    {
        Guard guard;
        header->flags &= ~WHDR_DONE;
        device.playing = header;
        device.offset = 0;
        device.started = clock_microseconds();
        device.clock_frames = 0;
    }
    return MMSYSERR_NOERROR;
}

uint32_t wave_device_position(WaveDevice* handle, MediaTime* time)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!time)
        return MMSYSERR_INVALPARAM;
    uint64_t bytes;
    if (!device.silent && device.hooks->played) {
        bytes = device.playing ? device.hooks->played() * device.format.block_align : 0;
    } else {
        Guard guard;
        if (device.silent)
            follow_clock();
        bytes = device.position;
    }
    time->type = TIME_BYTES;
    time->bytes = static_cast<uint32_t>(bytes);
    if (device.hooks->polled)
        device.hooks->polled();
    return MMSYSERR_NOERROR;
}

uint32_t wave_device_unprepare(WaveDevice* handle, WaveHeader* header)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    bool playing;
    {
        Guard guard;
        playing = device.playing == header;
    }
    if (playing)
        return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// Stops playback, marks the buffer done and brings the position back to 0; once this returns nothing
// reads the buffer any more.
uint32_t wave_device_reset(WaveDevice* handle)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    {
        Guard guard;
        if (device.playing)
            device.playing->flags |= WHDR_DONE;
        device.playing = nullptr;
        device.offset = 0;
        device.position = 0;
    }
    if (!device.silent && device.hooks->stop)
        device.hooks->stop();
    return MMSYSERR_NOERROR;
}

uint32_t wave_device_close(WaveDevice* handle)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    bool playing;
    {
        Guard guard;
        playing = device.playing != nullptr;
    }
    if (playing)
        return WAVERR_STILLPLAYING;
    if (!device.silent && device.hooks->close)
        device.hooks->close();
    hold_state();
    device = WaveDevice{};
    release_state();
    return MMSYSERR_NOERROR;
}

uint64_t wave_device_take(char* out, uint64_t bytes)
{
    hold_state();
    uint64_t played = device.open ? take(out, bytes) : 0;
    release_state();
    return played;
}

bool wave_device_is_open()
{
    return device.open;
}

bool wave_device_is_silent()
{
    return device.open && device.silent;
}

WaveFormat wave_device_format()
{
    return device.open ? device.format : WaveFormat{};
}

const WaveHeader* wave_device_playing()
{
    return device.playing;
}

uint64_t wave_device_bytes_played()
{
    return device.position;
}
