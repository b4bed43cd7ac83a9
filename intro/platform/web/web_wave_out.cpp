// web_wave_out.cpp -- the wave output service on the page's WebAudio device: the written buffer is
// played from its start, looping, and the frames the device has played are the position.
#include "platform/std/wave_emulation.h"
#include "platform/web/web_platform.h"

// One static record is the only handle given out, and each call but open checks it first. The
// order is open, prepare, write, then reset, unprepare and close. Write keeps the header in
// playing, and while that is set, unprepare and close answer WAVERR_STILLPLAYING. A looping buffer
// never finishes by itself, so reset is what clears playing and sets WHDR_DONE.
struct WaveDevice {
    uint32_t frame_bytes;
    WaveHeader* playing;
};

static WaveDevice device;
static bool device_open = false;

static bool valid(WaveDevice* handle)
{
    return handle == &device && device_open;
}

uint32_t wave_out_open(WaveDevice** handle, uint32_t, const WaveFormat* format, uintptr_t, uintptr_t, uint32_t)
{
    if (!handle || !format)
        return MMSYSERR_INVALPARAM;
    // The page plays 16-bit stereo only.
    if (format->format_tag != WAVE_FORMAT_PCM || format->bits_per_sample != 16 || format->channels != 2 ||
        format->block_align != 4)
        return MMSYSERR_INVALPARAM;
    // One device at a time: a second open is refused until wave_out_close clears device_open.
    if (device_open)
        return MMSYSERR_ALLOCATED;
    if (!web_audio_open(static_cast<int32_t>(format->samples_per_second)))
        return MMSYSERR_NODRIVER;
    device = WaveDevice{format->block_align, nullptr};
    device_open = true;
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

// Only a looping buffer is played: the one the ring hands over.
uint32_t wave_out_write(WaveDevice* handle, WaveHeader* header, uint32_t)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    // The buffer must hold at least one whole frame, 4 bytes in the one layout open accepts, and
    // both loop flags must be set; one alone is refused.
    if (!header || !header->data || header->buffer_length < device.frame_bytes ||
        (header->flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP)) != (WHDR_BEGINLOOP | WHDR_ENDLOOP))
        return MMSYSERR_INVALPARAM;
    if (!(header->flags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    header->flags &= ~WHDR_DONE;
    device.playing = header;
    // The length goes over in frames: 4096 bytes / 4 = 1024, and a remainder under 4 bytes is
    // dropped. The device reads the caller's own memory, so the data must stay in place until the
    // reset.
    web_audio_play(reinterpret_cast<const int16_t*>(header->data), header->buffer_length / device.frame_bytes);
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_get_position(WaveDevice* handle, MediaTime* time, uint32_t)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (!time)
        return MMSYSERR_INVALPARAM;
    // The answer is in bytes whatever type the caller asked for: 1000 played frames give 4000, and
    // with nothing written it is 0.
    time->type = TIME_BYTES;
    time->bytes = device.playing ? web_audio_played() * device.frame_bytes : 0;
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_unprepare_header(WaveDevice* handle, WaveHeader* header, uint32_t)
{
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
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (device.playing)
        device.playing->flags |= WHDR_DONE;
    device.playing = nullptr;
    web_audio_stop();
    return MMSYSERR_NOERROR;
}

uint32_t wave_out_close(WaveDevice* handle)
{
    if (!valid(handle))
        return MMSYSERR_INVALHANDLE;
    if (device.playing)
        return WAVERR_STILLPLAYING;
    web_audio_close();
    device_open = false;
    return MMSYSERR_NOERROR;
}
