// frame_loop.h -- the frame loop: message dispatch, show state, song clock, scene advance, updates,
// effect chain and presenter, once per frame.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "fx/image.h"
#include "shell/timeline.h"

// The song time in whole milliseconds of the audio block being heard.
using SongTimeFn = uint32_t (*)();

// Runs frames until the quit flag is set or the running scene has no effects.
void run_frame_loop(Scene* scenes, Image* frame_image, SongTimeFn song_time);

// The default presenter: copies 300 rows of 400 pixels of the image to the draw surface and
// presents it; a failed lock skips the frame.
int32_t present_copy(SurfaceView* view, Image* image);
