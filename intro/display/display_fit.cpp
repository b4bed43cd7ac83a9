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
void scale_picture(const uint32_t* picture, const SurfaceView* target, PictureFit fit, int32_t clear_border)
{
    uint8_t* rows = reinterpret_cast<uint8_t*>(target->pixels);
    size_t row_bytes = static_cast<size_t>(target->width) * 4;
    if (clear_border) {
        size_t left = static_cast<size_t>(fit.x) * 4;
        size_t right_start = static_cast<size_t>(fit.x + fit.width) * 4;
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
    // The rest carries the remainder of y * 300 / height from row to row. At height 450 it runs 0,
    // 300, 150, 0, so the target rows show picture rows 0, 0, 1, 2, 2.
    int32_t source_y = 0;
    int32_t y_rest = 0;
    const uint8_t* shown_row = nullptr;
    // No picture row is -1, so the first target row is drawn and not copied.
    int32_t shown_source_y = -1;
    for (int32_t y = 0; y < fit.height; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(rows + static_cast<intptr_t>(fit.y + y) * target->pitch) + fit.x;
        if (source_y == shown_source_y) {
            std::memcpy(out, shown_row, static_cast<size_t>(fit.width) * 4);
        } else {
            const uint32_t* in = picture + static_cast<intptr_t>(source_y) * PICTURE_WIDTH;
            if (fit.width % PICTURE_WIDTH == 0) {
                // A whole scale: each picture pixel becomes a run of that many.
                int32_t scale = fit.width / PICTURE_WIDTH;
                uint32_t* run = out;
                for (int32_t source_x = 0; source_x < PICTURE_WIDTH; ++source_x) {
                    for (int32_t i = 0; i < scale; ++i) *run++ = in[source_x];
                }
            } else {
                int32_t source_x = 0;
                int32_t x_rest = 0;
                for (int32_t x = 0; x < fit.width; ++x) {
                    out[x] = in[source_x];
                    x_rest += PICTURE_WIDTH;
                    // A loop, because a shrink can skip columns: at width 266 the second step
                    // brings the rest to 534 and moves on by two.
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
