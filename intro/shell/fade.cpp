// fade.cpp -- the fade-in, the fade-out and the presenter that scales every pixel by the fade level
// (picture_write.cpp writes the pixels, in the surface's byte order).
#include "shell/fade.h"

#include <cmath>

#include "display/picture_write.h"

// Two updates move one shared brightness level up or down by elapsed time, and the presenter
// multiplies each colour channel by it while copying the picture to the draw surface. When a ramp
// passes its limit, the update clamps the level and sets the show state, which lets the timeline
// move on in a later frame.
float fade_level = 0.0f;
float last_entered_state = -1.0f;

// A full ramp of 255 takes 255 / 0.024 = 10625 milliseconds.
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
    // Repeated calls within one scene leave the level alone, so a fade-out can run on. Consecutive
    // scenes with equal entry states count as one entry.
    if (entered != last_entered_state) {
        last_entered_state = entered;
        fade_level = 255.0f;
    }
}

int32_t present_faded(SurfaceView* view, Image* image)
{
    uint32_t factor = static_cast<uint32_t>(std::nearbyint(fade_level)) + 2;
    if (!lock_draw_surface(view)) return 1;
    write_faded_picture(view, image->pixels, image->pitch, factor);
    unlock_and_present();
    return 1;
}
