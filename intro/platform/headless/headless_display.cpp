// headless_display.cpp -- a virtual full-screen display: two buffers flipped in memory, every shown
// frame handed to the caller's sink, faults injected on request.
#include <cstdlib>
#include <cstring>

#include "platform/display_device.h"
#include "platform/headless/headless_platform.h"
#include "platform/std/window_emulation.h"

struct DisplayDevice {
    int32_t exclusive;
};

struct DisplaySurface {
    int32_t primary;  // 1 for the flipping primary, 0 for its back buffer
};

static constexpr uint32_t DESKTOP_WIDTH = 640;
static constexpr uint32_t DESKTOP_HEIGHT = 480;

static DisplayDevice device_record;
static DisplaySurface primary_record = {1};
static DisplaySurface back_record = {0};
static uint8_t* buffers[2] = {nullptr, nullptr};  // [0] shown, [1] drawn into
static uint32_t surface_width = 0;
static uint32_t surface_height = 0;
static int32_t surface_pitch = 0;
static int32_t back_attached = 0;
static int32_t locked = 0;
static void* locked_pixels = nullptr;

static HeadlessFrameSink frame_sink = nullptr;
static void* sink_context = nullptr;
static int32_t failing_step = HEADLESS_STEP_NONE;
static uint32_t locks_to_fail = 0;
static uint32_t flips_busy = 0;
static uint32_t flips_lost = 0;
static uint32_t flips_failing = 0;
static int32_t requested_pitch = 0;

static void record(uint8_t call)
{
    if (headless_log.call_count < HEADLESS_CALL_LOG_SIZE) headless_log.calls[headless_log.call_count] = call;
    ++headless_log.call_count;
}

static void free_buffers()
{
    std::free(buffers[0]);
    std::free(buffers[1]);
    buffers[0] = buffers[1] = nullptr;
    back_attached = 0;
    locked = 0;
    locked_pixels = nullptr;
}

void headless_display_reset()
{
    free_buffers();
    device_record.exclusive = 0;
    frame_sink = nullptr;
    sink_context = nullptr;
    failing_step = HEADLESS_STEP_NONE;
    locks_to_fail = flips_busy = flips_lost = flips_failing = 0;
    requested_pitch = 0;
    surface_width = surface_height = 0;
    surface_pitch = 0;
}

void headless_set_frame_sink(HeadlessFrameSink sink, void* context)
{
    frame_sink = sink;
    sink_context = context;
}

void headless_fail_display_step(int32_t step)
{
    failing_step = step;
}

void headless_fail_locks(uint32_t count)
{
    locks_to_fail = count;
}

void headless_flip_busy(uint32_t count)
{
    flips_busy = count;
}

void headless_flip_lost(uint32_t count)
{
    flips_lost = count;
}

void headless_flip_error(uint32_t count)
{
    flips_failing = count;
}

void headless_set_pitch(int32_t pitch)
{
    requested_pitch = pitch;
}

int32_t display_create(DisplayDevice** device)
{
    record(HEADLESS_CALL_CREATE);
    if (failing_step == HEADLESS_STEP_CREATE || headless_log.devices_alive) {
        *device = nullptr;
        return DDERR_GENERIC;
    }
    device_record.exclusive = 0;
    ++headless_log.devices_alive;
    *device = &device_record;
    return DD_OK;
}

int32_t display_set_cooperative_level(DisplayDevice* device, WindowHandle window, uint32_t flags)
{
    record(HEADLESS_CALL_COOPERATIVE_LEVEL);
    headless_log.cooperative_flags = flags;
    headless_log.cooperative_window = window;
    if (failing_step == HEADLESS_STEP_COOPERATIVE_LEVEL || device != &device_record) return DDERR_GENERIC;
    // Exclusive mode needs a live top-level window.
    if ((flags & DDSCL_EXCLUSIVE) && !emulated_window_alive(window)) return DDERR_GENERIC;
    device->exclusive = (flags & DDSCL_FULLSCREEN) && (flags & DDSCL_EXCLUSIVE);
    return DD_OK;
}

int32_t display_set_mode(DisplayDevice* device, uint32_t width, uint32_t height, uint32_t bits_per_pixel)
{
    record(HEADLESS_CALL_SET_MODE);
    if (failing_step == HEADLESS_STEP_SET_MODE || device != &device_record || !device->exclusive) return DDERR_GENERIC;
    if (width == 0 || height == 0 || bits_per_pixel != 32) return DDERR_GENERIC;
    headless_log.mode_width = width;
    headless_log.mode_height = height;
    headless_log.mode_bits = bits_per_pixel;
    return DD_OK;
}

int32_t display_create_surface(DisplayDevice* device, SurfaceDesc* desc, DisplaySurface** surface)
{
    record(HEADLESS_CALL_CREATE_SURFACE);
    *surface = nullptr;
    if (failing_step == HEADLESS_STEP_CREATE_SURFACE || device != &device_record || !device->exclusive) return DDERR_GENERIC;
    headless_log.surface_flags = desc->flags;
    headless_log.surface_caps = desc->caps;
    headless_log.surface_back_buffers = desc->back_buffer_count;
    uint32_t flipping = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    if (desc->size != 108 || (desc->caps & flipping) != flipping || !(desc->flags & DDSD_BACKBUFFERCOUNT) ||
        desc->back_buffer_count != 1 || buffers[0])
        return DDERR_GENERIC;
    surface_width = headless_log.mode_width ? headless_log.mode_width : DESKTOP_WIDTH;
    surface_height = headless_log.mode_width ? headless_log.mode_height : DESKTOP_HEIGHT;
    int32_t row_bytes = static_cast<int32_t>(surface_width * 4);
    surface_pitch = requested_pitch >= row_bytes ? requested_pitch : row_bytes;
    size_t bytes = static_cast<size_t>(surface_pitch) * surface_height;
    buffers[0] = static_cast<uint8_t*>(std::malloc(bytes));
    buffers[1] = static_cast<uint8_t*>(std::malloc(bytes));
    if (!buffers[0] || !buffers[1]) {
        free_buffers();
        return DDERR_GENERIC;
    }
    std::memset(buffers[0], 0xCD, bytes);
    std::memset(buffers[1], 0xCD, bytes);
    ++headless_log.surfaces_alive;
    *surface = &primary_record;
    return DD_OK;
}

uint32_t display_release(DisplayDevice* device)
{
    record(HEADLESS_CALL_RELEASE_DEVICE);
    if (device != &device_record || !headless_log.devices_alive) return 0;
    // Surfaces still held go with the device.
    free_buffers();
    headless_log.surfaces_alive = 0;
    headless_log.devices_alive = 0;
    device->exclusive = 0;
    return 0;
}

int32_t surface_get_attached(DisplaySurface* surface, uint32_t caps, DisplaySurface** attached)
{
    record(HEADLESS_CALL_GET_ATTACHED);
    headless_log.attached_caps = caps;
    *attached = nullptr;
    if (failing_step == HEADLESS_STEP_GET_ATTACHED || surface != &primary_record || !buffers[0] ||
        caps != DDSCAPS_BACKBUFFER)
        return DDERR_GENERIC;
    if (!back_attached) ++headless_log.surfaces_alive;
    back_attached = 1;
    *attached = &back_record;
    return DD_OK;
}

int32_t surface_lock(DisplaySurface* surface, SurfaceDesc* desc, uint32_t flags)
{
    record(HEADLESS_CALL_LOCK);
    headless_log.lock_flags = flags;
    if (surface != &back_record || !back_attached) return DDERR_GENERIC;
    if (locked) {
        ++headless_log.protocol_errors;
        return DDERR_GENERIC;
    }
    if (locks_to_fail > 0) {
        --locks_to_fail;
        ++headless_log.failed_locks;
        return DDERR_GENERIC;
    }
    ++headless_log.locks;
    locked = 1;
    locked_pixels = buffers[1];
    desc->width = surface_width;
    desc->height = surface_height;
    desc->pitch = surface_pitch;
    desc->surface = locked_pixels;
    return DD_OK;
}

int32_t surface_unlock(DisplaySurface* surface, void* pixels)
{
    record(HEADLESS_CALL_UNLOCK);
    if (surface != &back_record || !locked || pixels != locked_pixels) {
        ++headless_log.protocol_errors;
        return DDERR_GENERIC;
    }
    ++headless_log.unlocks;
    locked = 0;
    locked_pixels = nullptr;
    return DD_OK;
}

int32_t surface_flip(DisplaySurface* surface, DisplaySurface*, uint32_t)
{
    record(HEADLESS_CALL_FLIP);
    ++headless_log.flips;
    if (surface != &primary_record || !back_attached) return DDERR_GENERIC;
    if (locked) {
        ++headless_log.protocol_errors;
        return DDERR_GENERIC;
    }
    if (flips_busy > 0) {
        --flips_busy;
        ++headless_log.busy_flips;
        return DDERR_WASSTILLDRAWING;
    }
    if (flips_lost > 0) {
        --flips_lost;
        ++headless_log.lost_flips;
        return DDERR_SURFACELOST;
    }
    if (flips_failing > 0) {
        --flips_failing;
        return DDERR_GENERIC;
    }
    uint8_t* shown = buffers[1];
    buffers[1] = buffers[0];
    buffers[0] = shown;
    uint32_t frame = headless_log.frames_presented++;
    if (frame_sink) {
        frame_sink(reinterpret_cast<const uint32_t*>(shown), static_cast<int32_t>(surface_width),
                   static_cast<int32_t>(surface_height), surface_pitch, frame, sink_context);
    }
    return DD_OK;
}

int32_t surface_restore(DisplaySurface* surface)
{
    record(HEADLESS_CALL_RESTORE);
    ++headless_log.restores;
    return surface == &primary_record && buffers[0] ? DD_OK : DDERR_GENERIC;
}

uint32_t surface_release(DisplaySurface* surface)
{
    if (surface == &back_record) {
        record(HEADLESS_CALL_RELEASE_BACK);
        if (back_attached) --headless_log.surfaces_alive;
        back_attached = 0;
        locked = 0;
        return 0;
    }
    record(HEADLESS_CALL_RELEASE_PRIMARY);
    if (surface == &primary_record && buffers[0]) {
        free_buffers();
        headless_log.surfaces_alive = 0;
    }
    return 0;
}
