// display_fit.cpp -- mode choice, picture placement and the nearest-pixel scaled copy.
#include "display/display_fit.h"

#include <cstring>

// The whole multiple of 400 x 300 that the mode is (2 and up), 0 for any other mode.
static uint32_t picture_multiple(const DisplayMode* mode)
{
    // A width that is no multiple of 400, such as 1366, has no exact scale and gives 0.
    if (mode->bits_per_pixel != 32 || mode->width % PICTURE_WIDTH != 0) return 0;
    uint32_t scale = mode->width / PICTURE_WIDTH;
    // The height has to agree with the width's scale: 800 x 600 gives 2, but 1600 x 900 would need
    // 1200 rows at scale 4 and gives 0, as does 400 x 300 itself.
    return scale >= 2 && mode->height == scale * PICTURE_HEIGHT ? scale : 0;
}

static int32_t fits_desktop(const DisplayMode* mode, const DisplayMode* desktop)
{
    return mode->width <= desktop->width && mode->height <= desktop->height;
}

ModeChoice mode_choice_begin(DisplayMode desktop)
{
    // A best width of 0 marks that no multiple has been listed yet.
    return ModeChoice{desktop, DisplayMode{0, 0, 0}};
}

void mode_choice_consider(ModeChoice* choice, const DisplayMode* mode)
{
    uint32_t scale = picture_multiple(mode);
    if (!scale) return;
    // The first multiple is taken even when it exceeds the desktop, so the comparisons below have
    // a real mode to measure against.
    if (!choice->best.width) {
        choice->best = *mode;
        return;
    }
    int32_t fits = fits_desktop(mode, &choice->desktop);
    int32_t best_fits = fits_desktop(&choice->best, &choice->desktop);
    uint32_t best_scale = picture_multiple(&choice->best);
    // Fitting beats not fitting; among fitting modes the larger wins, among the others the
    // smaller. On a 1920 x 1080 desktop 1200 x 900 replaces 800 x 600, and 1600 x 1200 is passed
    // over. Equal scales keep the one listed first.
    if ((fits && !best_fits) || (fits && best_fits && scale > best_scale) ||
        (!fits && !best_fits && scale < best_scale))
        choice->best = *mode;
}

DisplayMode mode_choice_result(const ModeChoice* choice)
{
    if (choice->best.width) return choice->best;
    return DisplayMode{choice->desktop.width, choice->desktop.height, 32};
}

PictureFit fit_picture(int32_t surface_width, int32_t surface_height)
{
    // The tighter direction decides, in whole steps: 1024 x 768 gives 2 both ways, so 800 x 600
    // placed at (112, 84).
    int32_t scale = surface_width / PICTURE_WIDTH < surface_height / PICTURE_HEIGHT ? surface_width / PICTURE_WIDTH
                                                                                    : surface_height / PICTURE_HEIGHT;
    int32_t width = scale * PICTURE_WIDTH;
    int32_t height = scale * PICTURE_HEIGHT;
    if (scale == 0) {
        // Compares the surface's shape with 4:3 by cross-multiplying, without fractions. For 320 x
        // 200, 960 exceeds 800, so the height limits: 266 x 200 at x 27.
        if (surface_width * 3 <= surface_height * 4) {
            width = surface_width;
            height = surface_width * 3 / 4;
        } else {
            height = surface_height;
            width = surface_height * 4 / 3;
        }
    }
    return PictureFit{(surface_width - width) / 2, (surface_height - height) / 2, width, height};
}

int32_t windowed_scale(DisplayMode desktop)
{
    uint32_t across = desktop.width / PICTURE_WIDTH;
    uint32_t down = desktop.height / PICTURE_HEIGHT;
    uint32_t scale = across < down ? across : down;
    // A desktop smaller than the picture still gets scale 1, so the result can be larger than the
    // desktop.
    return scale > 1 ? static_cast<int32_t>(scale) : 1;
}

// Target column x and row y show picture column x * 400 / width and row y * 300 / height (rounded
// down); the steps below keep those quotients without dividing per pixel, and a target row showing
// the same picture row as the one above is a copy of it.
// The copy into pixels of type Pixel, each picture pixel converted once per row it starts.
template <typename Pixel, Pixel (*convert)(uint32_t)>
static void scale_into(const uint32_t* picture, const SurfaceView* target, PictureFit fit, int32_t clear_border)
{
    uint8_t* rows = reinterpret_cast<uint8_t*>(target->pixels);
    size_t row_bytes = static_cast<size_t>(target->width) * sizeof(Pixel);
    if (clear_border) {
        size_t left = static_cast<size_t>(fit.x) * sizeof(Pixel);
        size_t right_start = static_cast<size_t>(fit.x + fit.width) * sizeof(Pixel);
        for (int32_t y = 0; y < target->height; ++y) {
            uint8_t* row = rows + static_cast<intptr_t>(y) * target->pitch;
            if (y < fit.y || y >= fit.y + fit.height) {
                std::memset(row, 0, row_bytes);
            } else {
                std::memset(row, 0, left);
                std::memset(row + right_start, 0, row_bytes - right_start);
            }
        }
    }
    int32_t source_y = 0;
    int32_t y_rest = 0;
    const uint8_t* shown_row = nullptr;
    int32_t shown_source_y = -1;
    for (int32_t y = 0; y < fit.height; ++y) {
        Pixel* out = reinterpret_cast<Pixel*>(rows + static_cast<intptr_t>(fit.y + y) * target->pitch) + fit.x;
        if (source_y == shown_source_y) {
            std::memcpy(out, shown_row, static_cast<size_t>(fit.width) * sizeof(Pixel));
        } else {
            const uint32_t* in = picture + static_cast<intptr_t>(source_y) * PICTURE_WIDTH;
            if (fit.width % PICTURE_WIDTH == 0) {
                // A whole scale: each picture pixel becomes a run of that many.
                int32_t scale = fit.width / PICTURE_WIDTH;
                Pixel* run = out;
                for (int32_t source_x = 0; source_x < PICTURE_WIDTH; ++source_x) {
                    Pixel pixel = convert(in[source_x]);
                    for (int32_t i = 0; i < scale; ++i) *run++ = pixel;
                }
            } else {
                int32_t source_x = 0;
                int32_t x_rest = 0;
                for (int32_t x = 0; x < fit.width; ++x) {
                    out[x] = convert(in[source_x]);
                    x_rest += PICTURE_WIDTH;
                    while (x_rest >= fit.width) {
                        x_rest -= fit.width;
                        ++source_x;
                    }
                }
            }
            shown_row = reinterpret_cast<const uint8_t*>(out);
            shown_source_y = source_y;
        }
        y_rest += PICTURE_HEIGHT;
        while (y_rest >= fit.height) {
            y_rest -= fit.height;
            ++source_y;
        }
    }
}

static uint32_t as_is(uint32_t pixel)
{
    return pixel;
}

// The 16-bit layout the next high-colour copy writes: green in 6 bits (565) or 5 (555).
static int32_t high_colour_green = 6;

// 0xRRGGBB to 16 bits: red in the top five, then green in six or five, blue in the low five; each
// channel keeps its top bits.
static uint16_t to_high_colour(uint32_t pixel)
{
    auto packed = static_cast<uint16_t>(((pixel >> 8) & 0xF800u) | ((pixel >> 5) & 0x07E0u) | ((pixel >> 3) & 0x001Fu));
    return high_colour_green == 6 ? packed : static_cast<uint16_t>(((packed >> 1) & 0x7FE0u) | (packed & 0x001Fu));
}

void scale_picture(const uint32_t* picture, const SurfaceView* target, PictureFit fit, int32_t clear_border)
{
    scale_into<uint32_t, as_is>(picture, target, fit, clear_border);
}

void scale_picture_high_colour(const uint32_t* picture, const SurfaceView* target, PictureFit fit, int32_t clear_border,
                               int32_t green_bits)
{
    high_colour_green = green_bits;
    scale_into<uint16_t, to_high_colour>(picture, target, fit, clear_border);
}
