// sdl_wave_out.cpp -- the wave output service on an SDL2 audio device: the device callback plays
// the written buffer from its own read position, looping, and the bytes it has consumed are the
// position.
#include <SDL.h>

#include <atomic>
#include <cstring>

#include "platform/std/wave_emulation.h"

// Frames per device buffer (a power of two: about 23 ms at 44100 Hz).
static constexpr Uint16 DEVICE_FRAMES = 1024;

struct WaveDevice {
    SDL_AudioDeviceID id;
    uint32_t frame_bytes;
    WaveHeader* playing;  // guarded by the SDL device lock
    uint32_t offset;  // next byte of the playing buffer; guarded by the device lock
    std::atomic<uint64_t> position;
};

static WaveDevice device;
static bool device_open;

// Copies the playing buffer into the device's stream, wrapping at its end; silence (not counted)
// when nothing plays.
static void SDLCALL fill_stream(void*, Uint8* stream, int length)
{
    uint32_t wanted = static_cast<uint32_t>(length);
    auto copied = static_cast<uint32_t>(
        wave_buffer_read(&device.playing, &device.offset, device.frame_bytes, reinterpret_cast<char*>(stream), wanted));
    if (copied < wanted)
        std::memset(stream + copied, 0, wanted - copied);
    device.position.fetch_add(copied, std::memory_order_relaxed);
}

static bool valid(WaveDevice* handle)
{
    return handle == &device && device_open;
}

uint32_t wave_out_open(WaveDevice** handle, uint32_t, const WaveFormat* format, uintptr_t, uintptr_t, uint32_t)
{
    if (!handle || !format || format->format_tag != WAVE_FORMAT_PCM || format->bits_per_sample != 16 ||
        format->channels == 0 || format->block_align == 0)
        return MMSYSERR_INVALPARAM;
    if (device_open)
        return MMSYSERR_ALLOCATED;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return MMSYSERR_NODRIVER;
    SDL_AudioSpec desired{};
    desired.freq = static_cast<int>(format->samples_per_second);
    desired.format = AUDIO_S16SYS;
    desired.channels = static_cast<Uint8>(format->channels);
    desired.samples = DEVICE_FRAMES;
    desired.callback = fill_stream;
    SDL_AudioSpec obtained{};
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return MMSYSERR_NODRIVER;
    }
    device.id = id;
    device.frame_bytes = format->block_align;
    device.playing = nullptr;
    device.offset = 0;
    device.position.store(0);
    device_open = true;
    SDL_PauseAudioDevice(id, 0);
    *handle = &device;
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_prepare_header(WaveDevice* handle, WaveHeader* header, uint32_t)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    header->flags = (header->flags | WHDR_PREPARED) & ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_write(WaveDevice* handle, WaveHeader* header, uint32_t)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header || !header->data || header->buffer_length < device.frame_bytes)
        return MMSYSERR_INVALPARAM;
    if (!(header->flags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    SDL_LockAudioDevice(device.id);
    header->flags &= ~WHDR_DONE;
    device.playing = header;
    device.offset = 0;
    SDL_UnlockAudioDevice(device.id);
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_get_position(WaveDevice* handle, MediaTime* time, uint32_t)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!time)
        return MMSYSERR_INVALPARAM;
    time->type = TIME_BYTES;
    time->bytes = static_cast<uint32_t>(device.position.load(std::memory_order_relaxed));
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_unprepare_header(WaveDevice* handle, WaveHeader* header, uint32_t)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!header)
        return MMSYSERR_INVALPARAM;
    SDL_LockAudioDevice(device.id);
    bool playing = device.playing == header;
    SDL_UnlockAudioDevice(device.id);
    if (playing)
        return WAVERR_STILLPLAYING;
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// Stops playback, marks the buffer done and brings the position back to 0; once this returns the
// callback no longer reads the buffer.
uint32_t wave_out_reset(WaveDevice* handle)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    SDL_LockAudioDevice(device.id);
    if (device.playing)
        device.playing->flags |= WHDR_DONE;
    device.playing = nullptr;
    device.offset = 0;
    device.position.store(0);
    SDL_UnlockAudioDevice(device.id);
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_close(WaveDevice* handle)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    SDL_LockAudioDevice(device.id);
    bool playing = device.playing != nullptr;
    SDL_UnlockAudioDevice(device.id);
    if (playing)
        return WAVERR_STILLPLAYING;
    SDL_CloseAudioDevice(device.id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device.id = 0;
    device_open = false;
    return MMSYSERR_NOERROR;
}
