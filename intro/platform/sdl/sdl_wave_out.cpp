// sdl_wave_out.cpp -- the wave output service's hooks on an SDL2 audio device: the device callback
// plays the written buffer through the shared rules, looping, and the bytes it has taken are the
// position. Where SDL finds no sound device the silent device plays instead.
#include <SDL.h>

#include <cstring>

#include "platform/std/wave_device.h"

// Frames per device buffer (a power of two: about 23 ms at 44100 Hz).
static constexpr Uint16 DEVICE_FRAMES = 1024;

static SDL_AudioDeviceID device_id = 0;

// Copies the playing buffer into the device's stream; silence (not counted) when nothing plays.
static void SDLCALL fill_stream(void*, Uint8* stream, int length)
{
    auto wanted = static_cast<uint64_t>(length);
    uint64_t copied = wave_device_take(reinterpret_cast<char*>(stream), wanted);
    if (copied < wanted)
        std::memset(stream + copied, 0, static_cast<size_t>(wanted - copied));
}

static uint32_t open_device(const WaveFormat* format)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return MMSYSERR_NODRIVER;
    SDL_AudioSpec desired{};
    desired.freq = static_cast<int>(format->samples_per_second);
    desired.format = AUDIO_S16SYS;
    desired.channels = static_cast<Uint8>(format->channels);
    desired.samples = DEVICE_FRAMES;
    desired.callback = fill_stream;
    SDL_AudioSpec obtained{};
    device_id = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (device_id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return MMSYSERR_NODRIVER;
    }
    SDL_PauseAudioDevice(device_id, 0);
    return MMSYSERR_NOERROR;
}

static void lock_device()
{
    SDL_LockAudioDevice(device_id);
}

static void unlock_device()
{
    SDL_UnlockAudioDevice(device_id);
}

static void close_device()
{
    SDL_CloseAudioDevice(device_id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_id = 0;
}

const WaveHooks platform_wave_hooks = {open_device, lock_device, unlock_device, nullptr, nullptr,
                                       nullptr,     close_device, nullptr,     wave_say_silent_on_stderr};
