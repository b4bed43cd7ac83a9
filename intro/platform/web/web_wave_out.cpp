// web_wave_out.cpp -- the wave output service's hooks on the page's WebAudio device: the written
// buffer is handed to the page, which plays it from its start, looping, and the frames it has played
// are the position. Where the page has no sound device the silent device plays instead.
#include "platform/std/wave_device.h"
#include "platform/web/web_platform.h"

static uint32_t open_device(const WaveFormat* format)
{
    // The page plays 16-bit stereo only.
    if (format->channels != 2 || format->block_align != 4)
        return MMSYSERR_INVALPARAM;
    return web_audio_open(static_cast<int32_t>(format->samples_per_second)) ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
}

// Only a looping buffer is played: the one the ring hands over.
static uint32_t play(const WaveHeader* header)
{
    if ((header->flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) != (WHDR_BEGINLOOP | WHDR_ENDLOOP))
        return MMSYSERR_INVALPARAM;
    web_audio_play(reinterpret_cast<const int16_t*>(header->data), header->buffer_length / 4);
    return MMSYSERR_NOERROR;
}

static uint64_t played()
{
    return web_audio_played();
}

static void stop()
{
    web_audio_stop();
}

static void close_device()
{
    web_audio_close();
}

const WaveHooks platform_wave_hooks = {open_device, nullptr, nullptr, play, played, stop, close_device, nullptr, wave_say_silent_on_stderr};
