// text.cpp -- the zooming presentation lines and the fading credits page.
#include "fx/text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/embedded.h"
#include "fx/font.h"
#include "shell/timeline.h"

TextState text_state = {};
const char** show_lines = nullptr;
int32_t show_line_total = 0;
TextColours text_colours = {};

static constexpr float TWO_PI = 6.283185f;
static constexpr float PHASE_RATE = 0.001f;
static constexpr float SHRINK_RATE = 0.0015f;
static constexpr float FADE_RATE = 0.04f;
static constexpr float START_SCALE = 4.0f;
static constexpr float FINAL_SCALE = TEXT_FINAL_SCALE;
static constexpr float MAX_SHOW_ALPHA = 128.0f;
static constexpr float LINE_SPACING = 25.0f;
static constexpr float CREDITS_FADE_RATE = 0.4f;
static constexpr float CREDITS_DURATION = 4000.0f;
static constexpr float CREDITS_SCALE = 0.35f;
static constexpr float CREDITS_SPACING = 30.0f;
static constexpr size_t CREDITS_CLEARED_PIXELS = 120000;

int32_t init_text()
{
    if (!decode_font()) return 0;
    show_line_total = show_line_count();
    show_lines = static_cast<const char**>(std::calloc(static_cast<size_t>(show_line_total), sizeof(const char*)));
    if (!show_lines) return 0;
    for (int32_t i = 0; i < show_line_total; ++i) show_lines[i] = show_line_text(i);
    text_colours = {kit_colours().presentation, kit_colours().credits};
    return 1;
}

// The phase only feeds sines, so dropping whole turns changes nothing visible and keeps the float
// small enough for fine steps.
static void wrap_phase(TextState& s)
{
    while (s.phase > TWO_PI) s.phase -= TWO_PI;
}

void update_show_text(uint32_t, int32_t, float elapsed_ms)
{
    TextState& s = text_state;
    const float e = elapsed_ms;
    if (!s.show_text_started) {
        s.anchor_x = 396.0f;
        s.anchor_y = 15.0f;
        s.line_scale = START_SCALE;
        s.line_index = 0;
        s.earlier_alpha = MAX_SHOW_ALPHA;
        s.limit_hits = 0;
        s.fading_out = 0;
        s.show_text_started = 1;
        s.phase = 0.0f;
        s.line_alpha = 0.0f;
    }
    s.phase += e * PHASE_RATE;
    wrap_phase(s);
    if (s.fading_out == 0) {
        s.earlier_alpha = MAX_SHOW_ALPHA;
        s.line_scale -= e * SHRINK_RATE;
        s.line_alpha += e * FADE_RATE;
        if (s.line_scale < FINAL_SCALE) {
            s.line_scale = FINAL_SCALE;
            s.limit_hits += 1;
        }
        if (s.line_alpha > MAX_SHOW_ALPHA) {
            s.line_alpha = MAX_SHOW_ALPHA;
            s.limit_hits += 1;
        }
    }
    if (s.fading_out == 1) {
        s.earlier_alpha -= e * FADE_RATE;
        s.line_alpha -= e * FADE_RATE;
        if (s.line_alpha < 0.0f) s.line_alpha = 0.0f;
        if (s.earlier_alpha < 0.0f) {
            s.earlier_alpha = 0.0f;
            s.fading_out = 0;
            s.line_index = 0;
            s.limit_hits = 0;
            s.line_scale = START_SCALE;
            s.line_alpha = 0.0f;
            return;
        }
    }
    if (s.limit_hits > 2) {
        if (s.line_index < show_line_total - 1) {
            s.line_index += 1;
            s.line_scale = START_SCALE;
            s.line_alpha = 0.0f;
            s.limit_hits = 0;
        } else {
            s.fading_out = 1;
        }
    }
}

// The presentation colour with the rounded opacity, at most 128, in the alpha byte.
static uint32_t show_colour(float alpha)
{
    int32_t a = static_cast<int32_t>(std::lrint(alpha));
    if (a > 128) a = 128;
    return static_cast<uint32_t>(a) << 24 | (text_colours.presentation & 0x00FFFFFFu);
}

Image* draw_show_text(Image* image)
{
    const TextState& s = text_state;
    const uint32_t earlier_colour = show_colour(s.earlier_alpha);
    float y = s.anchor_y;
    for (int32_t i = 0; i < s.line_index; ++i, y += LINE_SPACING) {
        const float x = s.anchor_x + std::sin(0.5f * static_cast<float>(i) + s.phase);
        draw_text(image, FINAL_SCALE, x, y, earlier_colour, show_lines[i], 1);
    }
    const int32_t n = s.line_index;
    // Same sway formula and next y as in the loop, so a finished line, already at FINAL_SCALE,
    // keeps its place when it joins the earlier ones.
    const float x = s.anchor_x + std::sin(0.5f * static_cast<float>(n) + s.phase);
    draw_text(image, s.line_scale, x, y, show_colour(s.line_alpha), show_lines[n], 1);
    return image;
}

void update_credits(uint32_t, int32_t, float elapsed_ms)
{
    TextState& s = text_state;
    const float e = elapsed_ms;
    if (!s.credits_started) {
        s.credits_started = 1;
        s.anchor_x = 10.0f;
        s.anchor_y = 150.0f;
        s.credits_elapsed = 0.0f;
        s.line_alpha = 0.0f;
        s.phase = 0.0f;
    }
    s.line_alpha += e * CREDITS_FADE_RATE;
    s.phase += e * PHASE_RATE;
    s.credits_elapsed += e;
    if (s.credits_elapsed > CREDITS_DURATION) set_show_state(4);
    wrap_phase(s);
    // Full opacity comes after about 638 ms. Without this cap, 256 shifted into the alpha byte
    // would wrap to 0.
    if (s.line_alpha > 255.0f) s.line_alpha = 255.0f;
}

Image* draw_credits(Image* image)
{
    const TextState& s = text_state;
    // The 300 displayed rows of the 400-pixel frame; never more than the image holds.
    size_t cleared = static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
    if (cleared > CREDITS_CLEARED_PIXELS) cleared = CREDITS_CLEARED_PIXELS;
    std::memset(image->pixels, 0, cleared * 4);
    const uint32_t colour =
        (static_cast<uint32_t>(std::lrint(s.line_alpha)) << 24) | (text_colours.credits & 0x00FFFFFFu);
    float y = s.anchor_y;
    for (int32_t k = 0; k < credit_line_count(); ++k, y += CREDITS_SPACING) {
        const float x = s.anchor_x + std::sin(s.phase + 0.5f * static_cast<float>(k));
        draw_text(image, CREDITS_SCALE, x, y, colour, credit_line_text(k), 0);
    }
    return image;
}
