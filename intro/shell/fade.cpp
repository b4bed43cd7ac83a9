// fade.cpp -- the fade-in, the fade-out and the presenter that scales every pixel by the fade level
// (in one pass into a canvas-ordered surface too).
#include "shell/fade.h"

#include <cmath>

#include "display/rgba_picture.h"

float fade_level = 0.0f;
float last_entered_state = -1.0f;

static constexpr float FADE_RATE = 0.024f;  // per millisecond

void update_fade_in(uint32_t, int32_t, float elapsed_ms)
{
    fade_level = fade_level + elapsed_ms * FADE_RATE;
    if (fade_level > 255.0f) {
        fade_level = 255.0f;
        set_show_state(1);
    }
}

void update_fade_out(uint32_t, int32_t, float elapsed_ms)
{
    fade_level = fade_level - elapsed_ms * FADE_RATE;
    if (fade_level < 0.0f) {
        fade_level = 0.0f;
        set_show_state(3);
    }
}

void reset_fade_on_entry(uint32_t, int32_t entry_state, float)
{
    float entered = static_cast<float>(entry_state);
    if (entered != last_entered_state) {
        last_entered_state = entered;
        fade_level = 255.0f;
    }
}

int32_t present_faded(SurfaceView* view, Image* image)
{
    uint32_t factor = static_cast<uint32_t>(std::nearbyint(fade_level)) + 2;
    if (!lock_draw_surface(view)) return 1;
    if (view->order == PIXELS_RGBA) {
        write_rgba_picture(view, image->pixels, image->pitch, factor);
        unlock_and_present();
        return 1;
    }
    const uint8_t* source_row = reinterpret_cast<const uint8_t*>(image->pixels);
    uint8_t* target_row = reinterpret_cast<uint8_t*>(view->pixels);
    for (int32_t y = 0; y < 300; ++y) {
        const uint32_t* source = reinterpret_cast<const uint32_t*>(source_row);
        uint32_t* target = reinterpret_cast<uint32_t*>(target_row);
        for (int32_t x = 0; x < 400; ++x) {
            uint32_t pixel = source[x];
            uint32_t red = ((pixel >> 16) & 0xFF) * factor >> 8;
            uint32_t green = ((pixel >> 8) & 0xFF) * factor >> 8;
            uint32_t blue = (pixel & 0xFF) * factor >> 8;
            target[x] = red << 16 | green << 8 | blue;
        }
        source_row += image->pitch;
        target_row += view->pitch;
    }
    unlock_and_present();
    return 1;
}
