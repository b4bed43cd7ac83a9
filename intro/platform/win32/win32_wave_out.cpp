// win32_wave_out.cpp -- the wave output device on the native multimedia wave calls; where Windows
// has no sound device, the silent device, whose position follows the clock by the shared rule
// (wave_device.h). The native device keeps the buffer rules itself, so the silent one needs only
// the looping ring's.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <mmsystem.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/std/wave_device.h"

namespace {

// The native header the device reads and updates while it plays, kept alongside the caller's
// from preparation until it is unprepared or the device is closed.
struct NativeHeader {
    WaveDevice* device;
    WaveHeader* header;
    WAVEHDR native;
};

constexpr int MAX_HEADERS = 8;
// The flags the device itself keeps; the caller sets only the loop flags.
constexpr DWORD DEVICE_FLAGS = WHDR_DONE | WHDR_PREPARED | WHDR_INQUEUE;

}  // namespace

static NativeHeader native_headers[MAX_HEADERS];
// The silent device: the format, the buffer playing (set by the main thread, read by the audio
// thread's polls) and the clock when it started.
struct SilentDevice {
    WaveFormat format;
    std::atomic<WaveHeader*> playing;
    uint64_t started;
};
static SilentDevice silent_record;
static WaveDevice* silent_device = nullptr;

static void say_silent()
{
    static const char SAID[] = " - no sound";
    HWND window = GetActiveWindow();
    char title[100 + sizeof SAID];
    if (!window) return;
    char* end = title + GetWindowTextA(window, title, 100);
    for (char c : SAID) *end++ = c;
    SetWindowTextA(window, title);
}

static bool silent(WaveDevice* device)
{
    return device != nullptr && device == silent_device;
}

static HWAVEOUT native(WaveDevice* device)
{
    return reinterpret_cast<HWAVEOUT>(device);
}

static NativeHeader* find_header(WaveDevice* device, const WaveHeader* header)
{
    for (NativeHeader& slot : native_headers) {
        if (slot.header == header && slot.device == device) {
            return &slot;
        }
    }
    return nullptr;
}

// Copies what the caller may set into the native header; the device's own flags stay as it left them.
static void fill_native(const WaveHeader* header, WAVEHDR* native_header)
{
    native_header->lpData = header->data;
    native_header->dwBufferLength = header->buffer_length;
    native_header->dwUser = header->user;
    native_header->dwFlags = (native_header->dwFlags & DEVICE_FLAGS) | (header->flags & ~DEVICE_FLAGS);
    native_header->dwLoops = header->loops;
}

// Reports the device's view of the header back to the caller.
static void report_native(const WAVEHDR& native_header, WaveHeader* header)
{
    header->bytes_recorded = native_header.dwBytesRecorded;
    header->flags = native_header.dwFlags;
}

uint32_t wave_out_open(WaveDevice** device, uint32_t device_id, const WaveFormat* format, uintptr_t callback,
                       uintptr_t instance, uint32_t flags)
{
    WAVEFORMATEX native_format{};
    native_format.wFormatTag = format->format_tag;
    native_format.nChannels = format->channels;
    native_format.nSamplesPerSec = format->samples_per_second;
    native_format.nAvgBytesPerSec = format->average_bytes_per_second;
    native_format.nBlockAlign = format->block_align;
    native_format.wBitsPerSample = format->bits_per_sample;
    native_format.cbSize = format->extra_size;
    HWAVEOUT opened = nullptr;
    MMRESULT result = waveOutOpen(&opened, device_id, &native_format, callback, instance, flags);
    *device = result == MMSYSERR_NOERROR ? reinterpret_cast<WaveDevice*>(opened) : nullptr;
    if ((result == MMSYSERR_NODRIVER || result == MMSYSERR_BADDEVICEID) && !silent_device) {
        silent_record.format = *format;
        silent_record.playing.store(nullptr);
        silent_device = *device = reinterpret_cast<WaveDevice*>(&silent_record);
        say_silent();
        result = MMSYSERR_NOERROR;
    }
    return result;
}

uint32_t wave_out_prepare_header(WaveDevice* device, WaveHeader* header, uint32_t)
{
    if (silent(device)) {
        header->flags = (header->flags | WHDR_PREPARED) & ~WHDR_DONE;
        return MMSYSERR_NOERROR;
    }
    NativeHeader* slot = find_header(device, header);
    if (slot == nullptr) {
        slot = find_header(nullptr, nullptr);
        if (slot == nullptr) {
            return MMSYSERR_NOMEM;
        }
        slot->native = WAVEHDR{};
    } else if ((slot->native.dwFlags & WHDR_PREPARED) &&
               (slot->native.lpData != header->data || slot->native.dwBufferLength != header->buffer_length)) {
        // Prepared before over another buffer: give that one back before the new one is prepared.
        MMRESULT result = waveOutUnprepareHeader(native(device), &slot->native, sizeof(WAVEHDR));
        if (result != MMSYSERR_NOERROR) {
            return result;
        }
    }
    fill_native(header, &slot->native);
    MMRESULT result = waveOutPrepareHeader(native(device), &slot->native, sizeof(WAVEHDR));
    if (result == MMSYSERR_NOERROR) {
        slot->device = device;
        slot->header = header;
    }
    report_native(slot->native, header);
    return result;
}

uint32_t wave_out_write(WaveDevice* device, WaveHeader* header, uint32_t)
{
    if (silent(device)) {
        header->flags &= ~WHDR_DONE;
        silent_record.started = clock_microseconds();
        silent_record.playing.store(header);
        return MMSYSERR_NOERROR;
    }
    NativeHeader* slot = find_header(device, header);
    if (slot == nullptr) {
        return WAVERR_UNPREPARED;
    }
    fill_native(header, &slot->native);
    MMRESULT result = waveOutWrite(native(device), &slot->native, sizeof(WAVEHDR));
    report_native(slot->native, header);
    return result;
}

uint32_t wave_out_get_position(WaveDevice* device, MediaTime* time, uint32_t)
{
    if (silent(device)) {
        time->bytes = silent_record.playing.load()
                          ? static_cast<uint32_t>(wave_clock_frames(clock_microseconds() - silent_record.started,
                                                                    silent_record.format.samples_per_second) *
                                                  silent_record.format.block_align)
                          : 0;
        time->type = TIME_BYTES;
        return MMSYSERR_NOERROR;
    }
    MMTIME native_time{};
    native_time.wType = time->type;
    MMRESULT result = waveOutGetPosition(native(device), &native_time, sizeof(MMTIME));
    time->type = native_time.wType;
    time->bytes = native_time.u.cb;
    return result;
}

uint32_t wave_out_unprepare_header(WaveDevice* device, WaveHeader* header, uint32_t)
{
    if (silent(device)) {
        if (silent_record.playing.load() == header) return WAVERR_STILLPLAYING;
        header->flags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    NativeHeader* slot = find_header(device, header);
    if (slot == nullptr) {
        // Never prepared: nothing to give back.
        header->flags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    }
    MMRESULT result = waveOutUnprepareHeader(native(device), &slot->native, sizeof(WAVEHDR));
    report_native(slot->native, header);
    if (result == MMSYSERR_NOERROR) {
        *slot = NativeHeader{};
    }
    return result;
}

uint32_t wave_out_reset(WaveDevice* device)
{
    if (silent(device)) {
        WaveHeader* playing = silent_record.playing.exchange(nullptr);
        if (playing) playing->flags |= WHDR_DONE;
        return MMSYSERR_NOERROR;
    }
    MMRESULT result = waveOutReset(native(device));
    for (NativeHeader& slot : native_headers) {
        if (slot.device == device && slot.header != nullptr) {
            report_native(slot.native, slot.header);
        }
    }
    return result;
}

uint32_t wave_out_close(WaveDevice* device)
{
    if (silent(device)) {
        if (silent_record.playing.load()) return WAVERR_STILLPLAYING;
        silent_device = nullptr;
        return MMSYSERR_NOERROR;
    }
    MMRESULT result = waveOutClose(native(device));
    if (result == MMSYSERR_NOERROR) {
        // A closed device reads no header any more; forget the ones still prepared with it.
        for (NativeHeader& slot : native_headers) {
            if (slot.device == device) {
                slot = NativeHeader{};
            }
        }
    }
    return result;
}
