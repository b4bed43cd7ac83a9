// wave_out_std.cpp -- the wave output calls of the backends that feed the system's sound device
// themselves: the shared rules with the backend's hooks.
#include <cstdio>

#include "platform/std/wave_device.h"

void wave_say_silent_on_stderr()
{
    std::fputs("intro: no sound device: the show runs silently\n", stderr);
}

uint32_t wave_out_open(WaveDevice** device, uint32_t, const WaveFormat* format, uintptr_t, uintptr_t, uint32_t)
{
    return wave_device_open(&platform_wave_hooks, device, format);
}

uint32_t wave_out_prepare_header(WaveDevice* device, WaveHeader* header, uint32_t)
{
    return wave_device_prepare(device, header);
}

uint32_t wave_out_write(WaveDevice* device, WaveHeader* header, uint32_t)
{
    return wave_device_write(device, header);
}

uint32_t wave_out_get_position(WaveDevice* device, MediaTime* time, uint32_t)
{
    return wave_device_position(device, time);
}

uint32_t wave_out_unprepare_header(WaveDevice* device, WaveHeader* header, uint32_t)
{
    return wave_device_unprepare(device, header);
}

uint32_t wave_out_reset(WaveDevice* device)
{
    return wave_device_reset(device);
}

uint32_t wave_out_close(WaveDevice* device)
{
    return wave_device_close(device);
}
