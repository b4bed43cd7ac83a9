// headless_display.cpp -- a virtual display: listed modes and a desktop mode, full screen with two
// buffers flipped in memory or a desktop-sized screen that windowed frames are blitted onto, every
// shown frame handed to the caller's sink, lost surfaces and other faults injected on request.
#include <cstdlib>
#include <cstring>

#include "platform/display_device.h"
#include "platform/headless/headless_clock.h"
#include "platform/headless/headless_platform.h"
#include "platform/std/window_emulation.h"

// Simulates a display with static records and heap pixel buffers. The pointers handed out are
// addresses of those records and serve mainly as identity checks, while the real state sits in
// file-level variables, so one device, one primary with at most one back buffer, one offscreen
// surface and one clipper can exist at a time. Full-screen frames pass through lock, unlock and
// flip; windowed ones through lock and unlock of the offscreen surface, then a blit onto
// buffers[0]. Both paths end in show, which numbers the frame and calls the sink.
struct DisplayDevice {
    int32_t exclusive;
};

struct DisplaySurface {
    int32_t kind;
};

struct DisplayClipper {
    int32_t alive;
};

static constexpr int32_t PRIMARY = 0;  // flipping in full screen, the screen itself when windowed
static constexpr int32_t BACK = 1;
static constexpr int32_t OFFSCREEN = 2;

static constexpr DisplayMode DEFAULT_MODES[] = {{400, 300, 32}, {640, 480, 32}, {640, 480, 16}};
static constexpr DisplayMode DEFAULT_DESKTOP = {640, 480, 32};

static DisplayDevice device_record;
static DisplaySurface primary_record = {PRIMARY};
static DisplaySurface back_record = {BACK};
static DisplaySurface offscreen_record = {OFFSCREEN};
static DisplayClipper clipper_record;

static DisplayMode modes[HEADLESS_MODE_LIST_SIZE] = {DEFAULT_MODES[0], DEFAULT_MODES[1], DEFAULT_MODES[2]};
static int32_t mode_count = 3;
static DisplayMode desktop_mode = DEFAULT_DESKTOP;
static DisplayMode current_mode = DEFAULT_DESKTOP;  // the display's mode now

static uint8_t* buffers[2] = {nullptr, nullptr};  // [0] shown (the screen when windowed), [1] drawn into
static int32_t flipping = 0;  // the primary has a back buffer
static uint32_t surface_width = 0;
static uint32_t surface_height = 0;
static int32_t surface_pitch = 0;
static uint32_t surface_bytes = 4;  // bytes per pixel of the primary: 2 in a 16-bit mode
static uint32_t offscreen_bytes = 4;
static int32_t high_colour_green = 6;  // 16-bit surfaces: 565, or 555 with 5
static uint32_t* shown_wide = nullptr;  // a 16-bit screen widened to 32 bits for the sink
static DisplayMode primary_mode = {0, 0, 0};  // the mode the primary was created in
static int32_t back_attached = 0;
static int32_t primary_lost = 0;  // the primary and its back buffer
static uint8_t* offscreen_pixels = nullptr;
static uint32_t offscreen_width = 0;
static uint32_t offscreen_height = 0;
static int32_t offscreen_lost = 0;
static int32_t locked = 0;
static void* locked_pixels = nullptr;
static DisplaySurface* locked_surface = nullptr;

static HeadlessFrameSink frame_sink = nullptr;
static void* sink_context = nullptr;
static int32_t failing_step = HEADLESS_STEP_NONE;
static int32_t exclusive_refused = 0;
static uint32_t locks_to_fail = 0;
static uint32_t flips_busy = 0;
static uint32_t flips_lost = 0;
static uint32_t flips_failing = 0;
static int32_t requested_pitch = 0;

// call_count keeps rising after the array is full, so a reader of calls must stop at the smaller
// of call_count and HEADLESS_CALL_LOG_SIZE.
static void record(uint8_t call)
{
    if (headless_log.call_count < HEADLESS_CALL_LOG_SIZE) headless_log.calls[headless_log.call_count] = call;
    ++headless_log.call_count;
}

// Leaves surfaces_alive alone, so callers adjust that count themselves. Works after a
// half-finished allocation too, since free accepts null.
static void free_primary()
{
    std::free(buffers[0]);
    std::free(buffers[1]);
    buffers[0] = buffers[1] = nullptr;
    back_attached = 0;
    flipping = 0;
    primary_lost = 0;
    // A lock held on the offscreen surface outlives the primary; a lock on the back buffer must
    // go, because its pixels have just been freed.
    if (locked_surface != &offscreen_record) {
        locked = 0;
        locked_pixels = nullptr;
        locked_surface = nullptr;
    }
}

static void free_offscreen()
{
    std::free(offscreen_pixels);
    offscreen_pixels = nullptr;
    offscreen_lost = 0;
    if (locked_surface == &offscreen_record) {
        locked = 0;
        locked_pixels = nullptr;
        locked_surface = nullptr;
    }
}

static int32_t same_mode(const DisplayMode& a, const DisplayMode& b)
{
    return a.width == b.width && a.height == b.height && a.bits_per_pixel == b.bits_per_pixel;
}

void headless_display_reset()
{
    free_primary();
    free_offscreen();
    device_record.exclusive = 0;
    clipper_record.alive = 0;
    std::memcpy(modes, DEFAULT_MODES, sizeof DEFAULT_MODES);
    mode_count = static_cast<int32_t>(sizeof DEFAULT_MODES / sizeof DEFAULT_MODES[0]);
    desktop_mode = current_mode = DEFAULT_DESKTOP;
    frame_sink = nullptr;
    sink_context = nullptr;
    failing_step = HEADLESS_STEP_NONE;
    exclusive_refused = 0;
    locks_to_fail = flips_busy = flips_lost = flips_failing = 0;
    requested_pitch = 0;
    surface_width = surface_height = 0;
    surface_pitch = 0;
    surface_bytes = offscreen_bytes = 4;
    high_colour_green = 6;
    std::free(shown_wide);
    shown_wide = nullptr;
}

void headless_set_frame_sink(HeadlessFrameSink sink, void* context)
{
    frame_sink = sink;
    sink_context = context;
}

void headless_set_display_modes(const DisplayMode* listed, int32_t count, DisplayMode desktop)
{
    // Modes past the 32nd are dropped: a count of 40 keeps the first 32.
    mode_count = count < HEADLESS_MODE_LIST_SIZE ? count : HEADLESS_MODE_LIST_SIZE;
    std::memcpy(modes, listed, sizeof(DisplayMode) * static_cast<size_t>(mode_count));
    desktop_mode = current_mode = desktop;
}

void headless_refuse_exclusive(int32_t refuse)
{
    exclusive_refused = refuse;
}

// Marks only surfaces that exist now; one created later starts out intact. With mode_reset the
// device stays exclusive, so the program can set its mode again and then restore.
void headless_lose_surfaces(int32_t mode_reset)
{
    if (buffers[0]) primary_lost = 1;
    if (offscreen_pixels) offscreen_lost = 1;
    if (mode_reset) current_mode = desktop_mode;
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

void headless_set_high_colour(int32_t green_bits)
{
    high_colour_green = green_bits;
}

// A 16-bit pixel widened to 0xRRGGBB, each channel's top bits repeated into its low ones.
static uint32_t widen(uint16_t pixel)
{
    uint32_t red = pixel >> (high_colour_green == 6 ? 11 : 10) & 0x1F;
    uint32_t green = high_colour_green == 6 ? (pixel >> 5 & 0x3F) : (pixel >> 5 & 0x1F);
    uint32_t blue = pixel & 0x1F;
    uint32_t green8 = high_colour_green == 6 ? (green << 2 | green >> 4) : (green << 3 | green >> 2);
    return (red << 3 | red >> 2) << 16 | green8 << 8 | (blue << 3 | blue >> 2);
}

static void show(const uint8_t* pixels)
{
    uint32_t frame = headless_log.frames_presented++;
    if (!frame_sink) return;
    if (surface_bytes == 4) {
        frame_sink(reinterpret_cast<const uint32_t*>(pixels), static_cast<int32_t>(surface_width),
                   static_cast<int32_t>(surface_height), surface_pitch, frame, sink_context);
        return;
    }
    size_t count = static_cast<size_t>(surface_width) * surface_height;
    if (!shown_wide) shown_wide = static_cast<uint32_t*>(std::malloc(count * 4));
    if (!shown_wide) return;
    for (uint32_t y = 0; y < surface_height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(pixels + static_cast<size_t>(y) * surface_pitch);
        for (uint32_t x = 0; x < surface_width; ++x) shown_wide[y * surface_width + x] = widen(row[x]);
    }
    frame_sink(shown_wide, static_cast<int32_t>(surface_width), static_cast<int32_t>(surface_height),
               static_cast<int32_t>(surface_width * 4), frame, sink_context);
}

int32_t display_create(DisplayDevice** device)
{
    record(HEADLESS_CALL_CREATE);
    // A second device is refused until display_release has brought devices_alive back to 0.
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
    // Logged before the checks, so a refused request still shows in the log.
    headless_log.cooperative_flags = flags;
    headless_log.cooperative_window = window;
    if (failing_step == HEADLESS_STEP_COOPERATIVE_LEVEL || device != &device_record) return DDERR_GENERIC;
    // Exclusive mode needs a live top-level window.
    if ((flags & DDSCL_EXCLUSIVE) && !emulated_window_alive(window)) return DDERR_GENERIC;
    if ((flags & DDSCL_EXCLUSIVE) && exclusive_refused) return DDERR_EXCLUSIVEMODEALREADYSET;
    // Both flags are needed; DDSCL_EXCLUSIVE alone leaves the device windowed, and
    // display_set_mode then fails.
    device->exclusive = (flags & DDSCL_FULLSCREEN) && (flags & DDSCL_EXCLUSIVE);
    // Leaving exclusive mode gives the desktop its mode back.
    if (!device->exclusive) current_mode = desktop_mode;
    return DD_OK;
}

int32_t display_set_mode(DisplayDevice* device, uint32_t width, uint32_t height, uint32_t bits_per_pixel)
{
    record(HEADLESS_CALL_SET_MODE);
    headless_log.modes_asked_for++;
    if (failing_step == HEADLESS_STEP_SET_MODE || device != &device_record || !device->exclusive) return DDERR_GENERIC;
    DisplayMode asked = {width, height, bits_per_pixel};
    int32_t listed = 0;
    // Width, height and depth must all match one entry. With the default list 400 x 300 x 32
    // passes, while 800 x 600 x 32 answers DDERR_UNSUPPORTED and leaves current_mode as it was.
    for (int32_t i = 0; i < mode_count; ++i) listed = listed || same_mode(modes[i], asked);
    if (!listed) return DDERR_UNSUPPORTED;
    headless_log.mode_width = width;
    headless_log.mode_height = height;
    headless_log.mode_bits = bits_per_pixel;
    // An existing primary keeps its old size and buffers, so the mode has to be set before the
    // primary is created.
    current_mode = asked;
    return DD_OK;
}

int32_t display_enum_modes(DisplayDevice* device, DisplayModeFn fn, void* context)
{
    record(HEADLESS_CALL_ENUM_MODES);
    if (device != &device_record) return DDERR_GENERIC;
    for (int32_t i = 0; i < mode_count; ++i) {
        // Stopping early still counts as success. The callback gets a pointer into the list
        // itself.
        if (!fn(&modes[i], context)) break;
    }
    return DD_OK;
}

int32_t display_get_mode(DisplayDevice* device, DisplayMode* mode)
{
    record(HEADLESS_CALL_GET_MODE);
    if (device != &device_record) return DDERR_GENERIC;
    *mode = current_mode;
    return DD_OK;
}

int32_t display_get_monitor_frequency(DisplayDevice* device, uint32_t* hz)
{
    *hz = device == &device_record ? headless_refresh_rate() : 0;
    return *hz ? DD_OK : DDERR_UNSUPPORTED;
}

int32_t display_wait_for_vertical_blank(DisplayDevice* device, uint32_t)
{
    record(HEADLESS_CALL_WAIT_VERTICAL_BLANK);
    if (device != &device_record) return DDERR_GENERIC;
    headless_wait_for_refresh();
    return DD_OK;
}

static int32_t create_offscreen(const SurfaceDesc* desc, DisplaySurface** surface)
{
    uint32_t wanted = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    if ((desc->flags & wanted) != wanted || !(desc->caps & DDSCAPS_OFFSCREENPLAIN) || desc->width == 0 ||
        desc->height == 0 || offscreen_pixels)
        return DDERR_GENERIC;
    // The desktop's pixel format.
    offscreen_bytes = current_mode.bits_per_pixel == 16 ? 2 : 4;
    offscreen_pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(desc->width) * desc->height * offscreen_bytes));
    if (!offscreen_pixels) return DDERR_GENERIC;
    std::memset(offscreen_pixels, 0xCD, static_cast<size_t>(desc->width) * desc->height * offscreen_bytes);
    offscreen_width = desc->width;
    offscreen_height = desc->height;
    headless_log.offscreen_width = desc->width;
    headless_log.offscreen_height = desc->height;
    headless_log.offscreen_caps = desc->caps;
    ++headless_log.surfaces_alive;
    *surface = &offscreen_record;
    return DD_OK;
}

int32_t display_create_surface(DisplayDevice* device, SurfaceDesc* desc, DisplaySurface** surface)
{
    record(HEADLESS_CALL_CREATE_SURFACE);
    *surface = nullptr;
    if (failing_step == HEADLESS_STEP_CREATE_SURFACE || device != &device_record || desc->size != 108)
        return DDERR_GENERIC;
    if (!(desc->caps & DDSCAPS_PRIMARYSURFACE)) return create_offscreen(desc, surface);
    headless_log.surface_flags = desc->flags;
    headless_log.surface_caps = desc->caps;
    headless_log.surface_back_buffers = desc->back_buffer_count;
    uint32_t flip_caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    int32_t flips = (desc->caps & flip_caps) == flip_caps;
    if (buffers[0]) return DDERR_GENERIC;
    // A flipping primary needs exclusive full screen and exactly one back buffer.
    if (flips && (!device->exclusive || !(desc->flags & DDSD_BACKBUFFERCOUNT) || desc->back_buffer_count != 1))
        return DDERR_GENERIC;
    if (!flips && (desc->caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX))) return DDERR_GENERIC;
    surface_width = current_mode.width;
    surface_height = current_mode.height;
    surface_bytes = current_mode.bits_per_pixel == 16 ? 2 : 4;
    std::free(shown_wide);
    shown_wide = nullptr;
    int32_t row_bytes = static_cast<int32_t>(surface_width * surface_bytes);
    surface_pitch = requested_pitch >= row_bytes ? requested_pitch : row_bytes;
    size_t bytes = static_cast<size_t>(surface_pitch) * surface_height;
    buffers[0] = static_cast<uint8_t*>(std::malloc(bytes));
    buffers[1] = flips ? static_cast<uint8_t*>(std::malloc(bytes)) : nullptr;
    if (!buffers[0] || (flips && !buffers[1])) {
        free_primary();
        return DDERR_GENERIC;
    }
    std::memset(buffers[0], 0xCD, bytes);
    if (flips) std::memset(buffers[1], 0xCD, bytes);
    flipping = flips;
    primary_mode = current_mode;
    ++headless_log.surfaces_alive;
    *surface = &primary_record;
    return DD_OK;
}

int32_t display_create_clipper(DisplayDevice* device, DisplayClipper** clipper)
{
    record(HEADLESS_CALL_CREATE_CLIPPER);
    *clipper = nullptr;
    if (device != &device_record || clipper_record.alive) return DDERR_GENERIC;
    clipper_record.alive = 1;
    headless_log.clippers_alive = 1;
    *clipper = &clipper_record;
    return DD_OK;
}

int32_t clipper_set_window(DisplayClipper* clipper, WindowHandle window)
{
    record(HEADLESS_CALL_CLIPPER_WINDOW);
    if (clipper != &clipper_record || !clipper->alive || !emulated_window_alive(window)) return DDERR_GENERIC;
    headless_log.clipper_window = window;
    return DD_OK;
}

uint32_t clipper_release(DisplayClipper* clipper)
{
    record(HEADLESS_CALL_RELEASE_CLIPPER);
    if (clipper == &clipper_record) clipper->alive = 0;
    headless_log.clippers_alive = 0;
    headless_log.clipper_attached = 0;
    return 0;
}

uint32_t display_release(DisplayDevice* device)
{
    record(HEADLESS_CALL_RELEASE_DEVICE);
    if (device != &device_record || !headless_log.devices_alive) return 0;
    // Surfaces and clippers still held go with the device; the desktop gets its mode back.
    free_primary();
    free_offscreen();
    clipper_record.alive = 0;
    headless_log.clippers_alive = 0;
    headless_log.surfaces_alive = 0;
    headless_log.devices_alive = 0;
    device->exclusive = 0;
    current_mode = desktop_mode;
    return 0;
}

int32_t surface_get_attached(DisplaySurface* surface, uint32_t caps, DisplaySurface** attached)
{
    record(HEADLESS_CALL_GET_ATTACHED);
    headless_log.attached_caps = caps;
    *attached = nullptr;
    if (failing_step == HEADLESS_STEP_GET_ATTACHED || surface != &primary_record || !flipping ||
        caps != DDSCAPS_BACKBUFFER)
        return DDERR_GENERIC;
    // Asking again returns the same back buffer without counting it twice.
    if (!back_attached) ++headless_log.surfaces_alive;
    back_attached = 1;
    *attached = &back_record;
    return DD_OK;
}

int32_t surface_lock(DisplaySurface* surface, SurfaceDesc* desc, uint32_t flags)
{
    record(HEADLESS_CALL_LOCK);
    headless_log.lock_flags = flags;
    int32_t back = surface == &back_record && back_attached;
    int32_t offscreen = surface == &offscreen_record && offscreen_pixels;
    if (!back && !offscreen) return DDERR_GENERIC;
    if (locked) {
        ++headless_log.protocol_errors;
        return DDERR_GENERIC;
    }
    if (locks_to_fail > 0) {
        --locks_to_fail;
        ++headless_log.failed_locks;
        return DDERR_GENERIC;
    }
    if (back ? primary_lost : offscreen_lost) {
        ++headless_log.lost_locks;
        return DDERR_SURFACELOST;
    }
    ++headless_log.locks;
    locked = 1;
    locked_surface = surface;
    locked_pixels = back ? buffers[1] : offscreen_pixels;
    desc->width = back ? surface_width : offscreen_width;
    desc->height = back ? surface_height : offscreen_height;
    desc->pitch = back ? surface_pitch : static_cast<int32_t>(offscreen_width * offscreen_bytes);
    uint32_t bytes = back ? surface_bytes : offscreen_bytes;
    desc->rgb_bits = bytes * 8;
    desc->red_mask = bytes == 4 ? 0x00FF0000u : high_colour_green == 6 ? 0xF800u : 0x7C00u;
    desc->green_mask = bytes == 4 ? 0x0000FF00u : high_colour_green == 6 ? 0x07E0u : 0x03E0u;
    desc->blue_mask = bytes == 4 ? 0x000000FFu : 0x001Fu;
    desc->surface = locked_pixels;
    return DD_OK;
}

int32_t surface_unlock(DisplaySurface* surface, void* pixels)
{
    record(HEADLESS_CALL_UNLOCK);
    // A mismatched unlock leaves the existing lock in place; the right surface and pointer can
    // still release it.
    if (!locked || surface != locked_surface || pixels != locked_pixels) {
        ++headless_log.protocol_errors;
        return DDERR_GENERIC;
    }
    ++headless_log.unlocks;
    locked = 0;
    locked_pixels = nullptr;
    locked_surface = nullptr;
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
    if (flips_lost > 0 || primary_lost) {
        if (flips_lost > 0) --flips_lost;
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
    headless_wait_for_refresh();
    show(shown);
    return DD_OK;
}

int32_t surface_restore(DisplaySurface* surface)
{
    record(HEADLESS_CALL_RESTORE);
    ++headless_log.restores;
    if (surface == &offscreen_record && offscreen_pixels) {
        size_t bytes = static_cast<size_t>(offscreen_width) * offscreen_height * offscreen_bytes;
        if (offscreen_lost) std::memset(offscreen_pixels, 0xCD, bytes);
        offscreen_lost = 0;
        return DD_OK;
    }
    if (surface != &primary_record || !buffers[0]) return DDERR_GENERIC;
    if (!same_mode(current_mode, primary_mode)) return DDERR_WRONGMODE;
    if (primary_lost) {
        // Restored memory holds anything; 0xCD shows what the program did not draw again.
        size_t bytes = static_cast<size_t>(surface_pitch) * surface_height;
        std::memset(buffers[0], 0xCD, bytes);
        if (buffers[1]) std::memset(buffers[1], 0xCD, bytes);
    }
    primary_lost = 0;
    return DD_OK;
}

uint32_t surface_release(DisplaySurface* surface)
{
    if (surface == &back_record) {
        record(HEADLESS_CALL_RELEASE_BACK);
        // Drops only the handle's count; the back buffer's memory belongs to the primary and stays
        // until that is freed.
        if (back_attached) --headless_log.surfaces_alive;
        back_attached = 0;
        if (locked_surface == &back_record) {
            locked = 0;
            locked_surface = nullptr;
        }
        return 0;
    }
    if (surface == &offscreen_record) {
        record(HEADLESS_CALL_RELEASE_OFFSCREEN);
        // Tested before free_offscreen clears the pointer, so a repeated release does not lower
        // the count again.
        if (offscreen_pixels) --headless_log.surfaces_alive;
        free_offscreen();
        return 0;
    }
    record(HEADLESS_CALL_RELEASE_PRIMARY);
    if (surface == &primary_record && buffers[0]) {
        // Releasing the primary takes an attached back buffer with it, lowering the count by two.
        // This must precede free_primary, which clears back_attached; a later release of the back
        // buffer then changes nothing.
        if (back_attached) --headless_log.surfaces_alive;
        --headless_log.surfaces_alive;
        free_primary();
    }
    return 0;
}

int32_t surface_set_clipper(DisplaySurface* surface, DisplayClipper* clipper)
{
    record(HEADLESS_CALL_SET_CLIPPER);
    if (surface != &primary_record || !buffers[0] || clipper != &clipper_record || !clipper->alive)
        return DDERR_GENERIC;
    // The clipper is only noted in the log; surface_blt cuts to the screen's edges and does not
    // consult it.
    headless_log.clipper_attached = 1;
    return DD_OK;
}

// Copies a same-sized rectangle of the offscreen surface onto the windowed screen, cut to the
// screen's edges, and shows the screen.
int32_t surface_blt(DisplaySurface* target, const PixelRect* target_rect, DisplaySurface* source,
                    const PixelRect* source_rect, uint32_t flags)
{
    record(HEADLESS_CALL_BLT);
    headless_log.blt_flags = flags;
    headless_log.blt_target = *target_rect;
    if (target != &primary_record || !buffers[0] || flipping || source != &offscreen_record || !offscreen_pixels)
        return DDERR_GENERIC;
    if (locked) {
        ++headless_log.protocol_errors;
        return DDERR_GENERIC;
    }
    if (primary_lost || offscreen_lost) return DDERR_SURFACELOST;
    int32_t width = source_rect->right - source_rect->left;
    int32_t height = source_rect->bottom - source_rect->top;
    if (width != target_rect->right - target_rect->left || height != target_rect->bottom - target_rect->top ||
        source_rect->left < 0 || source_rect->top < 0 || source_rect->right > static_cast<int32_t>(offscreen_width) ||
        source_rect->bottom > static_cast<int32_t>(offscreen_height))
        return DDERR_GENERIC;
    for (int32_t y = 0; y < height; ++y) {
        int32_t screen_y = target_rect->top + y;
        if (screen_y < 0 || screen_y >= static_cast<int32_t>(surface_height)) continue;
        for (int32_t x = 0; x < width; ++x) {
            int32_t screen_x = target_rect->left + x;
            if (screen_x < 0 || screen_x >= static_cast<int32_t>(surface_width)) continue;
            std::memcpy(buffers[0] + static_cast<intptr_t>(screen_y) * surface_pitch + screen_x * surface_bytes,
                        offscreen_pixels + (static_cast<size_t>(source_rect->top + y) * offscreen_width +
                                            static_cast<size_t>(source_rect->left + x)) * offscreen_bytes,
                        surface_bytes);
        }
    }
    ++headless_log.blts;
    show(buffers[0]);
    return DD_OK;
}
